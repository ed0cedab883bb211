#pragma once
// The room remote as the program runs it: off until started, on one address and port at a time,
// new credentials with every start (a pairing address shown as text and QR code, renewed once
// a page used it or when the operator asks, and the API key). What the Tools > "Room Remote..." window presents and
// edits, what `talvo --remote` and `talvoctl remote` start.

#include <memory>
#include <optional>
#include <vector>

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include "remote/QrCode.h"
#include "remote/RemoteServer.h"

namespace talvo {

class RemoteControl;

// The loopback address unless the operator picks another.
inline constexpr quint16 kDefaultRemotePort = 8480;

struct ListenAddress {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = kDefaultRemotePort;
};

// "[HOST:]PORT": HOST an IPv4 address, an IPv6 address in brackets, `localhost` or `any`
// (every address of the machine); loopback when left out. PORT 0..65535 (0: any free port).
// Empty, with `problem` saying why, when it is none of these.
std::optional<ListenAddress> ParseListenAddress(const QString &text, QString &problem);

class RemoteHost : public QObject {
    Q_OBJECT
public:
    explicit RemoteHost(RemoteControl &control, const RemoteServerOptions &options = {}, QObject *parent = nullptr);
    ~RemoteHost() override;

    // The addresses the window offers: loopback first, then the machine's own (no link-local
    // IPv6 ones, which a phone's browser cannot be given).
    static QList<QHostAddress> OfferedAddresses();

    // Starts on this address (a running server stops first). False, with `error`, when the
    // address cannot be listened on.
    bool Start(const QHostAddress &address, quint16 port, QString *error = nullptr);
    void Stop();
    bool isRunning() const { return server_ != nullptr; }
    RemoteServer *server() const { return server_.get(); }
    QHostAddress address() const;
    quint16 port() const;
    // The pairing address shown: the page's address with a code good once; for a server on
    // every address, at the first address of the machine a phone could reach. Empty while
    // stopped.
    QString pageUrl() const { return pageUrl_; }
    QrMatrix qrCode() const { return qr_; }
    // Makes a new pairing address (the one shown before stays good until used or expired).
    void NewPairingAddress();
    // The API key of this run, empty while stopped.
    QByteArray apiKey() const;
    std::vector<RemotePairedPage> pairedPages() const;
    // Ends one paired page's session (its WebSockets are closed, its cookie opens nothing).
    void Disconnect(const QByteArray &session);
    int clientCount() const;

signals:
    void runningChanged(bool running);
    void clientCountChanged(int count);
    void pairingChanged();
    void pairedPagesChanged();

private:
    RemoteControl &control_;
    RemoteServerOptions options_;
    QString pageHost() const;

    std::unique_ptr<RemoteServer> server_;
    QString pageUrl_;
    QrMatrix qr_;
};

}  // namespace talvo
