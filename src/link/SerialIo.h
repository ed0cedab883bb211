#pragma once
// The serial port and the one I/O thread that owns it.
//
// Frames go out whole and in the order they were queued, one byte per write, each byte
// followed by at least 6 ms of silence and each frame by its command's pacing pause, so that
// the amplifiers' slow receivers keep up. The gaps between a frame's bytes are slept on the I/O
// thread; the pacing pause is a precise timer on its event loop, and meanwhile the thread keeps
// reading: what arrives is handed to the owner's thread by a queued signal, a burst at a time.
// Every pause is timed by talvo::Clock; nothing polls.
//
// The count of frames queued and not yet finished is shared with the rest of the program
// (`pendingFrames`): it is raised when a frame is queued and lowered on the I/O thread once the
// frame and its pause are over, or once it was discarded or its writing failed. A frame that
// comes up for writing while `sendEnabled` is not 1 is discarded without a pause.
//
// The port is a line (LineTransport): a local serial port, or a serial server on the network
// (tcp://HOST:PORT) that gets the same bytes with the same pauses. The kind is chosen by the
// name at each open; nothing here depends on it.
//
// A port that hangs up, fails a read or a write, stalls, or whose device disappears is lost
// (for a network port: the connection is closed, reset or fails):
// it is closed at once (nothing polls a dead descriptor), every frame queued fails, and
// portLost says why. Until the next explicit open, frames fail at once instead of reopening it.

#include <atomic>
#include <deque>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "link/Clock.h"
#include "link/PortFailure.h"

class QThread;
class QTimer;

namespace talvo {

class LineTransport;

// How long one byte may take to leave the driver's buffer before the write counts as failed.
inline constexpr double kByteDrainTimeoutMs = 1000.0;

// Lives on the I/O thread; SerialIo is its face on the owner's thread.
class SerialWorker : public QObject {
    Q_OBJECT
public:
    SerialWorker(std::atomic<int> &pendingFrames, const std::atomic<int> &sendEnabled, std::atomic<bool> &portOpen);
    ~SerialWorker() override;

    // From any thread: ends a sleep between a frame's bytes, so that what was just posted to
    // the I/O thread runs now rather than after the frame.
    void interrupt();

    // All of these run on the I/O thread.
    bool openDevice(const QString &devicePath, PortFailure *failure);
    void closeDevice();
    // `queued` is the clock hold the owner took when it queued the frame: released here.
    void enqueue(const QByteArray &wire, int pacingMs, Clock::HoldId queued = 0);
    // Closes the port and drops the queue, lowering the count for every frame dropped.
    void shutdown();

signals:
    void bytesReceived(const QByteArray &bytes);
    // After a frame's pacing pause (written = true), or when it was discarded or failed.
    void frameDone(bool written);
    // The open port was lost; it is closed and the queue is empty.
    void portLost(const talvo::PortFailure &why);

private:
    struct Frame {
        QByteArray wire;
        int pacingMs = 0;
    };
    using Step = void (SerialWorker::*)();

    void startNextFrame();
    void writeNextByte();
    // Sleeps the thread until the clock reaches deadlineMs; false if the sleep was cut short (bytes
    // came, or interrupt()) or the clock stands short of the deadline.
    bool sleepUntil(double deadlineMs);
    void takeInterrupt();
    void byteLeftDriver();
    void pacingOver();
    void drainTimedOut();
    void finishFrame(bool written);
    void failFrame();
    void armAt(double deadlineMs, Step step);
    void onTimer();
    void onReadyRead();
    void onBytesWritten();
    void loseLine(const PortFailure &why);
    bool deviceOpen() const;

    // One line of each kind, made when first opened; line_ is the one opened last.
    LineTransport *lineFor(const QString &devicePath);
    LineTransport *serialLine_ = nullptr;
    LineTransport *networkLine_ = nullptr;
    LineTransport *line_ = nullptr;

    std::atomic<int> &pendingFrames_;
    const std::atomic<int> &sendEnabled_;
    std::atomic<bool> &portOpen_;
    QTimer *timer_;
    const int interruptFd_;  // an eventfd: written by interrupt(), watched while sleeping
    QString devicePath_;     // the last device opened: a write while closed reopens it
    QString lineName_;       // the open device as a simulator in this process serves it (LineHolds)
    ClockHold stepHold_{"the I/O thread's next step"};  // the clock waits at deadlineMs_ until its step has run
    std::deque<Frame> queue_;
    bool busy_ = false;      // a frame is on the wire or in its pause
    bool draining_ = false;  // the last byte is still in the driver's buffer
    bool lost_ = false;      // lost since the last explicit open: no automatic reopening
    Frame current_;
    qsizetype nextByte_ = 0;
    double deadlineMs_ = 0;
    Step step_ = nullptr;
};

class SerialIo : public QObject {
    Q_OBJECT
public:
    SerialIo(std::atomic<int> &pendingFrames, const std::atomic<int> &sendEnabled, QObject *parent = nullptr);
    // Stops the I/O thread; frames still queued are dropped (and uncounted).
    ~SerialIo() override;

    // Opens the device at 38400 8N1, no flow control, DTR and RTS off where the device has
    // them. Blocks until the I/O thread has tried. On failure `failure` (if given) says why.
    bool open(const QString &devicePath, PortFailure *failure = nullptr);
    void close();
    bool isOpen() const { return portOpen_.load(); }

    // How often the I/O threads of this process have woken for their ports so far: a timer, bytes,
    // an error. A port that is polled after it died shows as a count that runs away; a sleeping
    // thread's count stays near the bytes and pauses it had to time.
    static long WakeUps();

    // Raises pendingFrames and queues the wire bytes; the pacing pause follows the last byte.
    void enqueue(const QByteArray &wire, int pacingMs);

signals:
    void bytesReceived(const QByteArray &bytes);
    void frameDone(bool written);
    void portLost(const talvo::PortFailure &why);

private:
    std::atomic<int> &pendingFrames_;
    std::atomic<bool> portOpen_{false};
    QThread *thread_;
    SerialWorker *worker_;
};

}  // namespace talvo
