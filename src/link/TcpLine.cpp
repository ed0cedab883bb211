#include "link/TcpLine.h"

#include <algorithm>
#include <chrono>

#include <QTcpSocket>

#include "link/Clock.h"
#include "link/TcpAddress.h"

namespace talvo {

namespace {

// However fast a test runs the clock, connecting gets at least this long in real time.
constexpr std::chrono::milliseconds kMinConnectWait(500);

PortFailure::Kind ConnectFailureKind(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return PortFailure::Kind::Refused;
    case QAbstractSocket::HostNotFoundError:
        return PortFailure::Kind::NameNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return PortFailure::Kind::TimedOut;
    case QAbstractSocket::NetworkError:
        return PortFailure::Kind::Unreachable;
    case QAbstractSocket::RemoteHostClosedError:
        return PortFailure::Kind::Dropped;
    default:
        return PortFailure::Kind::Other;
    }
}

}  // namespace

TcpLine::TcpLine(QObject *parent) : LineTransport(parent), socket_(new QTcpSocket(this))
{
    connect(socket_, &QTcpSocket::readyRead, this, [this] {
        CountWakeUp();
        emit readyRead();
    });
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
        CountWakeUp();
        emit bytesWritten();
    });
    connect(socket_, &QTcpSocket::errorOccurred, this, &TcpLine::onSocketError);
    connect(socket_, &QTcpSocket::disconnected, this, &TcpLine::onSocketGone);
}

int TcpLine::descriptor() const
{
    return connected_ ? static_cast<int>(socket_->socketDescriptor()) : -1;
}

QIODevice *TcpLine::device() const
{
    return socket_;
}

bool TcpLine::open(const QString &name, PortFailure *failure)
{
    name_ = name;
    QString problem;
    const std::optional<TcpAddress> address = ParseTcpPortName(name, &problem);
    if (!address) {
        if (failure)
            *failure = PortFailure{PortFailure::Kind::BadAddress, name, problem};
        return false;
    }
    // Frames queued meanwhile go out once the connection is up (or fail when it is not).
    socket_->connectToHost(address->host, address->port);
    const auto wait = std::max(Clock::toRealCeilMs(kTcpConnectTimeoutMs), kMinConnectWait);
    if (!socket_->waitForConnected(static_cast<int>(wait.count()))) {
        const QAbstractSocket::SocketError error = socket_->error();
        PortFailure::Kind kind = ConnectFailureKind(error);
        if (kind == PortFailure::Kind::Dropped)
            kind = PortFailure::Kind::Refused;  // closed before it was up: turned away
        if (socket_->state() != QAbstractSocket::UnconnectedState)
            kind = PortFailure::Kind::TimedOut;  // still looking up or connecting
        QString detail;
        if (kind == PortFailure::Kind::Other || kind == PortFailure::Kind::Unreachable)
            detail = socket_->errorString();
        socket_->abort();
        if (failure)
            *failure = PortFailure{kind, name, detail};
        return false;
    }
    // Every byte is its own segment, sent at once: the pause after it is what the bus sees.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connected_ = true;
    return true;
}

void TcpLine::close()
{
    // At once, without waiting for the far end.
    connected_ = false;
    socket_->abort();
}

PortFailure TcpLine::writeByte(char byte)
{
    const bool written = socket_->write(&byte, 1) == 1;
    if (written)
        socket_->flush();
    if (!connected_ || (written && socket_->state() == QAbstractSocket::ConnectedState))
        return PortFailure{};
    const PortFailure why = failure();
    if (why.isError())
        return why;
    return PortFailure{PortFailure::Kind::WriteFailed, name_, socket_->errorString()};
}

PortFailure TcpLine::failure() const
{
    if (socket_->state() == QAbstractSocket::ConnectedState)
        return PortFailure{};
    const PortFailure::Kind kind = ConnectFailureKind(socket_->error());
    if (kind == PortFailure::Kind::Other && socket_->error() != QAbstractSocket::UnknownSocketError)
        return PortFailure{kind, name_, socket_->errorString()};
    // Whatever the socket says, a connection that was up and is gone was dropped.
    return PortFailure{PortFailure::Kind::Dropped, name_, QString()};
}

void TcpLine::onSocketError(QAbstractSocket::SocketError)
{
    CountWakeUp();
    if (!connected_)
        return;  // a failed connect is reported by open; a deliberate close is no loss
    // Never act inside the socket's own call: look again once it has returned.
    QMetaObject::invokeMethod(this, &TcpLine::onSocketGone, Qt::QueuedConnection);
}

void TcpLine::onSocketGone()
{
    if (!connected_)
        return;
    const PortFailure why = failure();
    if (why.isError())
        emit lost(why);
}

}  // namespace talvo

#include "moc_TcpLine.cpp"
