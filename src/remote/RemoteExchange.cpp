#include "remote/RemoteExchange.h"

#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QTcpSocket>

namespace talvo {

namespace {

// Every answer: nothing cached, nothing sniffed, nothing framed, no address handed on.
const HeaderList &CommonHeaders()
{
    static const HeaderList headers{
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
    };
    return headers;
}

}  // namespace

void Answer(const ExchangePtr &x, int status, const QByteArray &body, const QByteArray &contentType,
            const HeaderList &extra)
{
    // The connection may have gone while the answer waited (a penalty, a memory transfer).
    if (!x->responder || !x->socket || x->socket->state() != QAbstractSocket::ConnectedState) {
        x->responder.reset();
        return;
    }
    QHttpServerResponder &r = *x->responder;
    r.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(status));
    r.writeHeader("Content-Type", contentType);
    r.writeHeader("Content-Length", QByteArray::number(body.size()));
    for (const auto &[name, value] : CommonHeaders())
        r.writeHeader(name, value);
    for (const auto &[name, value] : extra)
        r.writeHeader(name, value);
    r.writeBody(body);
    x->responder.reset();
}

void AnswerJson(const ExchangePtr &x, int status, const QJsonObject &body, const HeaderList &extra)
{
    Answer(x, status, QJsonDocument(body).toJson(QJsonDocument::Compact), QByteArrayLiteral("application/json"), extra);
}

void AnswerResult(const ExchangePtr &x, const RemoteResult &result)
{
    AnswerJson(x, result.status, result.body);
}

void AnswerError(const ExchangePtr &x, int status, const QString &message, const HeaderList &extra)
{
    AnswerJson(x, status, QJsonObject{{"error", message}}, extra);
}

}  // namespace talvo
