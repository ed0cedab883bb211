/*
 * Turns a parsed HTTP request into a shared RemoteExchange and writes the answers of each
 * connection in request order. TakeExchange copies the request and appends it to an AnswerQueue
 * that hangs off the socket as a named child QObject, so the queue dies with the connection.
 * Answer stores the reply, then writes every exchange at the head of the queue that already has
 * one; an answer given early waits for the requests before it, and a closing answer drops whatever
 * is queued after it. PassesDoorChecks answers and rejects requests that fail the first checks,
 * before any credential is looked at.
 */
#include "remote/RemoteExchange.h"

#include <deque>

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QTcpSocket>

#include "remote/RemoteAccess.h"

namespace talvo {

namespace {

// Every answer: nothing cached, nothing sniffed, nothing framed, no address handed on.
const HeaderList &CommonHeaders()
{
    // Built once on first use and shared by every answer.
    static const HeaderList headers{
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
    };
    return headers;
}

// The object name QueueOf searches for among the socket's children.
constexpr const char *kQueueName = "talvoRemoteAnswerQueue";

// The requests of one connection not yet answered, oldest first; lives and dies with the
// connection.
class AnswerQueue : public QObject {
public:
    // Parenting to the socket deletes the queue with it; the object name is how QueueOf finds it
    // again.
    explicit AnswerQueue(QObject *socket) : QObject(socket) { setObjectName(QLatin1String(kQueueName)); }
    std::deque<ExchangePtr> waiting;
};

AnswerQueue *QueueOf(QTcpSocket *socket, bool make)
{
    // The cast relies on this name being used only by AnswerQueue.
    auto *q =
        static_cast<AnswerQueue *>(socket->findChild<QObject *>(QLatin1String(kQueueName), Qt::FindDirectChildrenOnly));
    // With make false, an exchange that was never taken in order finds no queue, and Answer writes
    // it at once.
    if (!q && make)
        q = new AnswerQueue(socket);
    return q;
}

void Write(RemoteExchange &x)
{
    // Marked sent before the connection check, so an answer dropped for a lost connection also
    // counts as sent, and Answer's guard refuses a second one.
    x.sent = true;
    const RemoteExchange::Reply &a = *x.reply;
    // The connection may have gone while the answer waited (a penalty, a memory transfer).
    if (!x.responder || !x.socket || x.socket->state() != QAbstractSocket::ConnectedState) {
        x.responder.reset();
        return;
    }
    QHttpServerResponder &r = *x.responder;
    r.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(a.status));
    r.writeHeader("Content-Type", a.contentType);
    r.writeHeader("Content-Length", QByteArray::number(a.body.size()));
    // Common headers go out before the reply's own, and an extra header adds to them rather than
    // replacing one.
    for (const auto &[name, value] : CommonHeaders())
        r.writeHeader(name, value);
    for (const auto &[name, value] : a.headers)
        r.writeHeader(name, value);
    if (x.closeAfter)
        r.writeHeader("Connection", "close");
    r.writeBody(a.body);
    // The responder is released once the body is written.
    x.responder.reset();
    // disconnectFromHost lets the bytes already written go out before the socket closes.
    if (x.closeAfter)
        x.socket->disconnectFromHost();
}

}  // namespace

void TakeInOrder(const ExchangePtr &x)
{
    // An exchange without a socket is never queued.
    if (x->socket)
        QueueOf(x->socket, true)->waiting.push_back(x);
}

void Answer(const ExchangePtr &x, int status, const QByteArray &body, const QByteArray &contentType,
            const HeaderList &extra)
{
    if (x->reply || x->sent)
        return;  // answered once only
    x->reply = RemoteExchange::Reply{status, body, contentType, extra};
    // No queue means no ordering to keep: the answer is written immediately.
    AnswerQueue *queue = x->socket ? QueueOf(x->socket, false) : nullptr;
    if (!queue) {
        Write(*x);
        return;
    }
    // What is at the head of the line and answered goes out; the rest waits its turn.
    while (!queue->waiting.empty() && queue->waiting.front()->reply) {
        // The shared pointer is copied before pop_front so the exchange outlives its queue slot
        // while it is written.
        const ExchangePtr head = queue->waiting.front();
        queue->waiting.pop_front();
        const bool closing = head->closeAfter;
        Write(*head);
        if (closing) {
            // Nothing after a closing answer goes out.
            queue->waiting.clear();
            break;
        }
    }
}

void AnswerJson(const ExchangePtr &x, int status, const QJsonObject &body, const HeaderList &extra)
{
    // Compact JSON, without indentation or newlines.
    Answer(x, status, QJsonDocument(body).toJson(QJsonDocument::Compact), QByteArrayLiteral("application/json"), extra);
}

void AnswerResult(const ExchangePtr &x, const RemoteResult &result)
{
    AnswerJson(x, result.status, result.body);
}

void AnswerError(const ExchangePtr &x, int status, const QString &message, const HeaderList &extra)
{
    // Errors share one body shape: {"error": message}.
    AnswerJson(x, status, QJsonObject{{"error", message}}, extra);
}

namespace {

QByteArray MethodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    // Methods outside this list are named "OTHER".
    default:
        return "OTHER";
    }
}

}  // namespace

ExchangePtr TakeExchange(const QHttpServerRequest &request, QTcpSocket *socket,
                         std::shared_ptr<QHttpServerResponder> responder)
{
    auto x = std::make_shared<RemoteExchange>();
    x->method = MethodName(request.method());
    x->url = request.url();
    for (const auto &[name, value] : request.headers())
        x->headers.insert(name.toLower(), value);
    x->body = request.body();
    x->peer = request.remoteAddress();
    x->socket = socket;
    x->responder = std::move(responder);
    // Queued as it is created, so the order in which exchanges are taken is the order in which
    // their answers go out.
    TakeInOrder(x);
    return x;
}

bool PassesDoorChecks(const ExchangePtr &x, bool upgradeAsked, const QString &upgradeRefusal, qsizetype maxBodyBytes,
                      const QStringList &hostNames, quint16 port)
{
    // closeAfter is set before answering, so Write adds "Connection: close" and then closes the
    // socket.
    if (upgradeAsked) {
        x->closeAfter = true;
        AnswerError(x, 400, upgradeRefusal);
        return false;
    }
    if (x->body.size() > maxBodyBytes) {
        AnswerError(x, 413, QStringLiteral("the body is too large: at most %1 bytes").arg(maxBodyBytes));
        return false;
    }
    if (!x->headers.contains("host")) {
        AnswerError(x, 400, QStringLiteral("no Host header"));
        return false;
    }
    // A Host that is present but does not name this server is answered with 421.
    if (!HostAllowed(x->header("host"), hostNames, port)) {
        AnswerError(
            x, 421,
            QStringLiteral("this server is not %1: use its own address").arg(QString::fromLatin1(x->header("host"))));
        return false;
    }
    return true;
}

}  // namespace talvo
