#pragma once
// A serial server on the network (tcp://HOST:PORT): the bus's bytes over one TCP connection,
// with Nagle's algorithm off so that every byte leaves as its own segment the moment it is
// written, and the bus behind the converter sees the gaps a local port gives it.

#include <QAbstractSocket>

#include "link/LineTransport.h"

class QTcpSocket;

namespace talvo {

// How long connecting to a serial server on the network (name lookup included) may take.
inline constexpr double kTcpConnectTimeoutMs = 3000.0;

class TcpLine : public LineTransport {
    Q_OBJECT
public:
    explicit TcpLine(QObject *parent = nullptr);

    // Blocks the I/O thread, sleeping in the socket's own wait, until connected or given up.
    bool open(const QString &name, PortFailure *failure) override;
    void close() override;
    bool isOpen() const override { return connected_; }
    QIODevice *device() const override;
    int descriptor() const override;
    PortFailure writeByte(char byte) override;
    PortFailure failure() const override;

private:
    void onSocketError(QAbstractSocket::SocketError error);
    void onSocketGone();

    QTcpSocket *socket_;
    QString name_;
    bool connected_ = false;  // the connection is up and not given up yet
};

}  // namespace talvo
