#pragma once
// One HTTP request of the room remote taken out of the server's hands, so that it can be
// answered later (after a penalty, after a memory transfer) when its connection is still
// there, and the answers the remote gives: JSON, with headers that keep a browser from
// caching, sniffing, framing or handing the address on.

#include <memory>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "remote/RemoteControl.h"

class QHttpServerResponder;
class QTcpSocket;

namespace talvo {

using HeaderList = std::vector<std::pair<QByteArray, QByteArray>>;

struct RemoteExchange {
    QByteArray method;
    QUrl url;
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    QHostAddress peer;
    QPointer<QTcpSocket> socket;
    std::shared_ptr<QHttpServerResponder> responder;
    QByteArray header(const char *name) const { return headers.value(QByteArray(name)); }
};
using ExchangePtr = std::shared_ptr<RemoteExchange>;

void Answer(const ExchangePtr &x, int status, const QByteArray &body, const QByteArray &contentType,
            const HeaderList &extra = {});
void AnswerJson(const ExchangePtr &x, int status, const QJsonObject &body, const HeaderList &extra = {});
void AnswerResult(const ExchangePtr &x, const RemoteResult &result);
void AnswerError(const ExchangePtr &x, int status, const QString &message, const HeaderList &extra = {});

}  // namespace talvo
