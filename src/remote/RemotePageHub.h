#pragma once
// The room remote's pages: the WebSockets let in, what they send (edits, sets, mutes,
// recalls), and the view they are kept in step with. The pages are kept in step by comparing
// the remote's view every `refreshMs` while a page is connected (and at once after a change
// made here): a change from the desktop or another page reaches every page within that time
// plus the network's.

#include <vector>

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include "remote/RemoteControl.h"

class QTimer;
class QWebSocket;

namespace talvo {

struct RemotePageHubOptions {
    int maxClients = 8;
    int refreshMs = 40;
    int pingMs = 20000;  // a page that answers no ping for three of these is closed
};

class RemotePageHub : public QObject {
    Q_OBJECT
public:
    RemotePageHub(RemoteControl &control, const RemotePageHubOptions &options, QObject *parent);
    ~RemotePageHub() override;

    int clientCount() const { return static_cast<int>(clients_.size()); }
    bool full() const { return clientCount() >= options_.maxClients; }
    int maxClients() const { return options_.maxClients; }
    // A page that passed the server's checks: greeted, then kept in step until it goes.
    void Admit(QWebSocket *socket);
    // A socket gone (admitted or not).
    void Drop(QWebSocket *socket);

signals:
    void clientCountChanged(int count);

private:
    void onMessage(QWebSocket *socket, const QString &text);
    void send(QWebSocket *socket, const QJsonObject &message);
    void refreshPages();
    void refreshSoon();
    void ping();

    RemoteControl &control_;
    RemotePageHubOptions options_;
    std::vector<QWebSocket *> clients_;
    QHash<QWebSocket *, qint64> lastPong_;
    QTimer *refreshTimer_;
    QTimer *pingTimer_;
    bool refreshQueued_ = false;
    bool haveSent_ = false;
    // Pages that let a control go: each is owed the state after its last value's result, even
    // an unchanged one, for that is what releases the control on the page.
    std::vector<QWebSocket *> owedState_;
    RemoteView sent_;
};

}  // namespace talvo
