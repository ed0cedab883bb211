/*
 * Keeps the room remote's admitted page WebSockets in step with RemoteControl. Admit greets a page
 * with the tables and the current state, and starts a refresh timer and a ping timer that run only
 * while at least one page is connected. Each text message is handled by onMessage, which calls the
 * matching RemoteControl method and answers the page that asked. Changes are pushed by
 * refreshPages, which compares RemoteControl's view with the last one sent (sent_) and sends a
 * state to every page when it differs. A page that ended an edit is also sent a state when nothing
 * changed. Drop forgets a page, and when the last one goes it stops both timers and clears
 * haveSent_.
 */
#include "remote/RemotePageHub.h"

#include <algorithm>
#include <utility>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

namespace talvo {

namespace {

// Milliseconds on one monotonic clock, started on the first call and shared by every pong time and
// every ping check, so differences between them are meaningful.
qint64 PongClockMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

}  // namespace

RemotePageHub::RemotePageHub(RemoteControl &control, const RemotePageHubOptions &options, QObject *parent)
    : QObject(parent), control_(control), options_(options), refreshTimer_(new QTimer(this)),
      pingTimer_(new QTimer(this))
{
    refreshTimer_->setInterval(options_.refreshMs);
    connect(refreshTimer_, &QTimer::timeout, this, &RemotePageHub::refreshPages);
    pingTimer_->setInterval(options_.pingMs);
    connect(pingTimer_, &QTimer::timeout, this, &RemotePageHub::ping);
    connect(&control_, &RemoteControl::changed, this, &RemotePageHub::refreshSoon);
}

RemotePageHub::~RemotePageHub()
{
    // clients_ is emptied first and each socket's connections to the hub are cut before it closes,
    // so no message, pong or Drop reaches a hub that is being destroyed.
    const std::vector<QWebSocket *> clients = std::exchange(clients_, {});
    for (QWebSocket *ws : clients) {
        ws->disconnect(this);
        ws->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("the room remote was stopped"));
    }
}

void RemotePageHub::Admit(QWebSocket *socket, const QByteArray &session)
{
    clients_.push_back(socket);
    sessions_.insert(socket, session);
    // A new page counts as having just answered, so the first ping round cannot abort it before it
    // was ever pinged.
    lastPong_.insert(socket, PongClockMs());
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { onMessage(socket, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [socket] {
        socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("text messages only"));
    });
    connect(socket, &QWebSocket::pong, this, [this, socket] { lastPong_.insert(socket, PongClockMs()); });
    // The greeting order matters to the page: first a hello with the tables and maxClients, then
    // the current state.
    QJsonObject hello = RemoteControl::Tables();
    hello.insert(QLatin1String("type"), QStringLiteral("hello"));
    hello.insert(QLatin1String("maxClients"), options_.maxClients);
    send(socket, hello);
    QJsonObject state = control_.State();
    state.insert(QLatin1String("type"), QStringLiteral("state"));
    send(socket, state);
    // The timers run only while a page is connected; Drop stops them when the last one goes.
    if (!refreshTimer_->isActive())
        refreshTimer_->start();
    if (!pingTimer_->isActive())
        pingTimer_->start();
    emit clientCountChanged(clientCount());
}

void RemotePageHub::Drop(QWebSocket *socket)
{
    // The pong and session entries are removed even when the socket was never admitted; only an
    // admitted socket changes the count and emits clientCountChanged.
    const auto it = std::find(clients_.begin(), clients_.end(), socket);
    lastPong_.remove(socket);
    sessions_.remove(socket);
    if (it == clients_.end())
        return;
    clients_.erase(it);
    if (clients_.empty()) {
        refreshTimer_->stop();
        pingTimer_->stop();
        // With haveSent_ false, the next page's first refresh sends the state whether or not the
        // view changed.
        haveSent_ = false;
    }
    emit clientCountChanged(clientCount());
}

void RemotePageHub::CloseSession(const QByteArray &session, int code, const QString &why)
{
    // Closing may run Drop for that socket and erase it from clients_ during the loop, so the loop
    // goes over a copy.
    const std::vector<QWebSocket *> clients = clients_;
    for (QWebSocket *ws : clients)
        if (sessions_.value(ws) == session)
            ws->close(static_cast<QWebSocketProtocol::CloseCode>(code), why);
}

int RemotePageHub::pagesOf(const QByteArray &session) const
{
    int n = 0;
    for (QWebSocket *ws : clients_)
        n += sessions_.value(ws) == session ? 1 : 0;
    return n;
}

void RemotePageHub::send(QWebSocket *socket, const QJsonObject &message)
{
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void RemotePageHub::onMessage(QWebSocket *socket, const QString &text)
{
    // Text that is not JSON gives a null document whose object() is empty, so `id` is undefined
    // and the error goes out without one.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject m = doc.object();
    const QJsonValue id = m.value(QLatin1String("id"));
    // Recall and RefreshMemory answer later through `reply`, so the hub and the page are held
    // weakly, and a late answer to a page or hub that has gone is dropped.
    QPointer<QWebSocket> target(socket);
    QPointer<RemotePageHub> self(this);
    // Answers go to the page that asked; errors always, results where the page waits for one.
    const auto reply = [self, target, id](const RemoteResult &r) {
        if (!self || !target)
            return;
        QJsonObject out{{"type", r.ok() ? QStringLiteral("result") : QStringLiteral("error")},
                        {"status", r.status},
                        {"body", r.body}};
        if (!r.ok())
            out.insert(QLatin1String("error"), r.body.value(QLatin1String("error")));
        if (!id.isUndefined())
            out.insert(QLatin1String("id"), id);
        self->send(target, out);
    };
    if (!doc.isObject()) {
        reply(RemoteResult::Error(400, QStringLiteral("a message is a JSON object")));
        return;
    }
    const QString type = m.value(QLatin1String("type")).toString();
    if (type == QLatin1String("edit")) {
        const QString phase = m.value(QLatin1String("phase")).toString();
        if (phase != QLatin1String("move") && phase != QLatin1String("end"))
            return reply(RemoteResult::Error(400, QStringLiteral("an edit's phase is move or end")));
        const RemoteResult r = control_.Edit(m.value(QLatin1String("values")).toObject(),
                                             phase == QLatin1String("end") ? RemoteEdit::Finish : RemoteEdit::Move);
        // Move edits are answered only when they fail, so a page dragging a control gets no stream
        // of results; an end edit is always answered.
        if (!r.ok() || phase == QLatin1String("end"))
            reply(r);
        if (r.ok() && phase == QLatin1String("end")) {
            // A page that ends several edits before the refresh runs is listed once, so it gets
            // one state.
            if (std::find(owedState_.begin(), owedState_.end(), socket) == owedState_.end())
                owedState_.push_back(socket);
            refreshSoon();
        }
    } else if (type == QLatin1String("set")) {
        reply(control_.Set(m.value(QLatin1String("values")).toObject()));
    } else if (type == QLatin1String("mute")) {
        // No default: a message without `muted` (or with a text or a number) says nothing about
        // which way, and changes nothing.
        const QJsonValue muted = m.value(QLatin1String("muted"));
        if (!muted.isBool())
            return reply(RemoteResult::Error(400, QStringLiteral("'muted' is true or false")));
        reply(control_.Mute(m.value(QLatin1String("channel")).toString(), muted.toBool()));
    } else if (type == QLatin1String("recall")) {
        const std::optional<int> slot = RemoteControl::SlotOf(m.value(QLatin1String("slot")));
        if (!slot)
            return reply(
                RemoteResult::Error(400, QStringLiteral("'slot' is a whole number 1..%1").arg(kMemorySlotCount)));
        control_.Recall(*slot, reply);
    } else if (type == QLatin1String("refresh")) {
        control_.RefreshMemory(reply);
    } else {
        reply(RemoteResult::Error(400, QStringLiteral("unknown message type '%1'").arg(type)));
    }
}

void RemotePageHub::refreshSoon()
{
    // Many changes within one turn of the event loop lead to one zero-delay refresh; with no pages
    // there is nothing to keep in step.
    if (refreshQueued_ || clients_.empty())
        return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        refreshPages();
    });
}

void RemotePageHub::refreshPages()
{
    if (clients_.empty())
        return;
    const RemoteView view = control_.View();
    const std::vector<QWebSocket *> owed = std::exchange(owedState_, {});
    // For example, a page ends an edit that changed nothing: `changed` is false and `owed` holds
    // that page, so only that page is sent the state.
    const bool changed = !haveSent_ || !(view == sent_);
    if (!changed && owed.empty())
        return;
    sent_ = view;
    haveSent_ = true;
    QJsonObject state = RemoteControl::StateJson(view);
    state.insert(QLatin1String("type"), QStringLiteral("state"));
    const QString text = QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
    // Only pages still connected (a page owed a state may have gone meanwhile).
    for (QWebSocket *ws : clients_)
        if (changed || std::find(owed.begin(), owed.end(), ws) != owed.end())
            ws->sendTextMessage(text);
}

void RemotePageHub::ping()
{
    const qint64 now = PongClockMs();
    // abort() may run Drop for that socket during the loop, so the loop goes over a copy of
    // clients_.
    const std::vector<QWebSocket *> clients = clients_;
    for (QWebSocket *ws : clients) {
        // A phone that went to sleep never says goodbye; its place is freed for another.
        if (now - lastPong_.value(ws, now) > 3 * qint64(options_.pingMs)) {
            // abort() closes without waiting for a close handshake from a page that cannot answer.
            ws->abort();
            continue;
        }
        ws->ping();
    }
}

}  // namespace talvo

#include "moc_RemotePageHub.cpp"
