#pragma once
// One line to the amplifier bus, as the I/O thread sees it: a local serial port or a serial
// server on the network. The I/O thread (SerialIo) keeps the pacing, the queue and the clock's
// holds; a line only opens, closes, takes one byte at a time and says when it is lost.
//
// A line lives on the I/O thread and is used only there.

#include <QByteArray>
#include <QObject>
#include <QString>

#include "link/PortFailure.h"

class QIODevice;

namespace talvo {

class LineTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens `name`; on failure `failure` (if given) says why and the line stays closed.
    virtual bool open(const QString &name, PortFailure *failure) = 0;
    // Closes at once: nothing still buffered may go out later, on whatever is opened next.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The open line's bytes: bytesToWrite.
    virtual QIODevice *device() const = 0;
    // Everything received and not yet taken, in order.
    virtual QByteArray takeReceived();
    // The open line's descriptor, for a sleep that ends when bytes arrive; -1 when closed.
    virtual int descriptor() const = 0;
    // Whether the system hands received bytes over one at a time, as they cross the wire (a
    // local serial port): the I/O thread then lets the rest of a burst come before it takes any.
    virtual bool deliversByteByByte() const { return false; }
    // Writes one byte and hands it to the system at once. None when the byte went (or waits
    // in a healthy driver for room), otherwise why the line is lost. A line closed under the
    // write answers None: it was closed on purpose.
    virtual PortFailure writeByte(char byte) = 0;
    // Drops whatever of the current frame is still buffered.
    virtual void dropUnsent() {}
    // Why the open line is unusable, or None while it is healthy.
    virtual PortFailure failure() const = 0;

    // How often the lines of this process have woken their thread: bytes, a written byte, an
    // error (the pacing timer counts too, see SerialIo::WakeUps).
    static long WakeUps();
    static void CountWakeUp();

signals:
    void readyRead();
    // Bytes left the program's buffer for the driver.
    void bytesWritten();
    // The open line was lost. It is still open: the I/O thread closes it.
    void lost(const talvo::PortFailure &why);
};

}  // namespace talvo
