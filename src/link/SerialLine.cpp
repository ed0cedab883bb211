#include "link/SerialLine.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace talvo {

SerialLine::SerialLine(QObject *parent) : LineTransport(parent), port_(new QSerialPort(this))
{
    connect(port_, &QSerialPort::readyRead, this, [this] {
        CountWakeUp();
        emit readyRead();
    });
    connect(port_, &QSerialPort::bytesWritten, this, [this] {
        CountWakeUp();
        emit bytesWritten();
    });
    connect(port_, &QSerialPort::errorOccurred, this, &SerialLine::onError);
}

bool SerialLine::open(const QString &devicePath, PortFailure *failure)
{
    devicePath_ = devicePath;
    port_->setPortName(devicePath);
    port_->setBaudRate(kBaudRate);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!port_->open(QIODevice::ReadWrite)) {
        if (failure)
            *failure =
                ProbeOpenFailure(devicePath, port_->error() == QSerialPort::PermissionError, port_->errorString());
        port_->clearError();
        return false;
    }
    // Received bytes are also read straight from the descriptor (takeReceived): that read must
    // never block the I/O thread. The port opens it non-blocking; this makes sure of it.
    const int flags = ::fcntl(port_->handle(), F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(port_->handle(), F_SETFL, flags | O_NONBLOCK);
    // A pseudo-terminal or a three-wire adapter has no modem lines; that is no reason to fail.
    port_->setDataTerminalReady(false);
    port_->setRequestToSend(false);
    port_->clearError();
    return true;
}

void SerialLine::close()
{
    // Closing drops the descriptor from the event loop: a dead port is never polled again.
    if (port_->isOpen())
        port_->close();
    port_->clearError();
}

QByteArray SerialLine::takeReceived()
{
    // What the port read already comes first; what waited in the driver since is read here, so
    // that a burst is taken in one turn instead of a turn of the event loop per byte. A read that
    // fails is left to the port: its notifier sees the same condition and reports it.
    QByteArray bytes = port_->readAll();
    if (!port_->isOpen())
        return bytes;
    char chunk[256];
    for (;;) {
        const ssize_t n = ::read(port_->handle(), chunk, sizeof chunk);
        if (n > 0) {
            bytes.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return bytes;
    }
}

PortFailure SerialLine::writeByte(char byte)
{
    // Straight to the driver while QSerialPort holds nothing unsent: its buffered path switches
    // a write notifier on for every byte and off again once the byte is out, and each switch
    // wakes the I/O thread's event loop (three turns of the loop and a dozen system calls for
    // one byte, most of the link's CPU). The byte leaves at the same moment either way.
    if (port_->isOpen() && port_->bytesToWrite() == 0) {
        ssize_t n = -1;
        do {
            n = ::write(port_->handle(), &byte, 1);
        } while (n < 0 && errno == EINTR);
        if (n == 1)
            return PortFailure{};
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            const int error = errno;
            PortFailure why = failure();
            if (!why.isError())
                why = PortFailure{PortFailure::Kind::WriteFailed, devicePath_, qt_error_string(error)};
            return why;
        }
        // No room in the driver: the buffered path below keeps the byte and the drain wait decides.
    }
    writeFailed_ = false;
    const bool written = port_->write(&byte, 1) == 1;
    if (written)
        port_->flush();
    if (!port_->isOpen() || (written && !writeFailed_))
        return PortFailure{};
    PortFailure why = failure();
    // A healthy port whose driver had no room (a resource error) keeps the byte buffered: the
    // I/O thread's drain wait decides.
    if (written && !why.isError() && writeError_ == QSerialPort::ResourceError)
        return PortFailure{};
    if (!why.isError())
        why = PortFailure{PortFailure::Kind::WriteFailed, devicePath_, port_->errorString()};
    return why;
}

void SerialLine::dropUnsent()
{
    if (port_->isOpen())
        port_->clear(QSerialPort::Output);
}

PortFailure SerialLine::failure() const
{
    return ProbeOpenLine(port_->handle(), devicePath_);
}

void SerialLine::onError(QSerialPort::SerialPortError error)
{
    CountWakeUp();
    if (error != QSerialPort::WriteError && error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    if (error != QSerialPort::ReadError) {
        writeFailed_ = true;
        writeError_ = error;
    }
    // A dead descriptor reports the same error as often as it is looked at: one look is enough.
    if (lineCheckQueued_)
        return;
    lineCheckQueued_ = true;
    // Never act inside QSerialPort's own call: look again once it has returned.
    QMetaObject::invokeMethod(
        this,
        [this, error, words = port_->errorString()] {
            lineCheckQueued_ = false;
            checkLine(error, words);
        },
        Qt::QueuedConnection);
}

void SerialLine::checkLine(QSerialPort::SerialPortError error, const QString &words)
{
    if (!port_->isOpen())
        return;
    PortFailure why = failure();
    if (!why.isError()) {
        // The descriptor is healthy: a resource error was a passing one (nothing to read or
        // no room just then); a failed read or write is not.
        if (error == QSerialPort::ResourceError) {
            port_->clearError();
            return;
        }
        why = PortFailure{error == QSerialPort::ReadError ? PortFailure::Kind::ReadFailed
                                                          : PortFailure::Kind::WriteFailed,
                          devicePath_, words};
    }
    emit lost(why);
}

}  // namespace talvo

#include "moc_SerialLine.cpp"
