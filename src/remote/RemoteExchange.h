#pragma once
// One HTTP request of the room remote taken out of the server's hands, so that it can be
// answered later (after a penalty, after a memory transfer) when its connection is still
// there, and the answers the remote gives: JSON, with headers that keep a browser from
// caching, sniffing, framing or handing the address on.

#include <memory>
#include <optional>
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

class QHttpServerRequest;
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
    // Set by the server: the connection is closed once this request is answered.
    bool closeAfter = false;
    QByteArray header(const char *name) const { return headers.value(QByteArray(name)); }

    // The answer once given, while it waits for the answers to the requests before it.
    struct Reply {
        int status = 0;
        QByteArray body;
        QByteArray contentType;
        HeaderList headers;
    };
    std::optional<Reply> reply;
    bool sent = false;
};
using ExchangePtr = std::shared_ptr<RemoteExchange>;

// The request the library parsed, with the responder it made for it, taken as the next request
// of its connection (TakeInOrder). Header names in lower case.
ExchangePtr TakeExchange(const QHttpServerRequest &request, QTcpSocket *socket,
                         std::shared_ptr<QHttpServerResponder> responder);

// The checks every request passes before anything looks at its credential or route, answered
// here when one fails (false): an `Upgrade: websocket` the library did not take up (400 with
// `upgradeRefusal`, and the connection closes), a body over `maxBodyBytes` (413), no Host (400)
// or a Host that is not this server's (421: a page reaching the port under another name).
bool PassesDoorChecks(const ExchangePtr &x, bool upgradeAsked, const QString &upgradeRefusal, qsizetype maxBodyBytes,
                      const QStringList &hostNames, quint16 port);

// Takes `x` as the next request of its connection. Answers on one connection go out in the
// order of their requests (a client may send several before the first is answered): an answer
// given early waits for those before it.
void TakeInOrder(const ExchangePtr &x);

void Answer(const ExchangePtr &x, int status, const QByteArray &body, const QByteArray &contentType,
            const HeaderList &extra = {});
void AnswerJson(const ExchangePtr &x, int status, const QJsonObject &body, const HeaderList &extra = {});
void AnswerResult(const ExchangePtr &x, const RemoteResult &result);
void AnswerError(const ExchangePtr &x, int status, const QString &message, const HeaderList &extra = {});

}  // namespace talvo
