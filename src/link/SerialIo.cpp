#include "link/SerialIo.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <QIODevice>
#include <QThread>
#include <QTimer>

#include "link/Clock.h"
#include "link/CommandFrame.h"
#include "link/LineHolds.h"
#include "link/LineTransport.h"
#include "link/SerialLine.h"
#include "link/TcpAddress.h"
#include "link/TcpLine.h"

namespace talvo {

namespace {

// How much of each pause is slept on the I/O thread itself rather than in its event loop.
constexpr std::chrono::nanoseconds kFinalSleep = std::chrono::milliseconds(1);

}  // namespace

// ---------------------------------------------------------------------------------------------
// SerialWorker: the I/O thread's side.

SerialWorker::SerialWorker(std::atomic<int> &pendingFrames, const std::atomic<int> &sendEnabled,
                           std::atomic<bool> &portOpen)
    : pendingFrames_(pendingFrames), sendEnabled_(sendEnabled), portOpen_(portOpen), timer_(new QTimer(this))
{
    // Children move to the I/O thread with their parent; nothing here runs before that.
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &SerialWorker::onTimer);
}

LineTransport *SerialWorker::lineFor(const QString &devicePath)
{
    const bool network = IsTcpPortName(devicePath);
    LineTransport *&line = network ? networkLine_ : serialLine_;
    if (!line) {
        line = network ? static_cast<LineTransport *>(new TcpLine(this)) : new SerialLine(this);
        connect(line, &LineTransport::readyRead, this, &SerialWorker::onReadyRead);
        connect(line, &LineTransport::bytesWritten, this, &SerialWorker::onBytesWritten);
        connect(line, &LineTransport::lost, this, &SerialWorker::loseLine);
    }
    return line;
}

bool SerialWorker::deviceOpen() const
{
    return line_ && line_->isOpen();
}

bool SerialWorker::openDevice(const QString &devicePath, PortFailure *failure)
{
    if (deviceOpen())
        closeDevice();
    // Remembered even when opening fails: the next frame tries it again.
    devicePath_ = devicePath;
    if (devicePath.isEmpty()) {
        if (failure)
            *failure = PortFailure{PortFailure::Kind::NoDeviceSet, devicePath, QString()};
        return false;
    }
    line_ = lineFor(devicePath);
    if (!line_->open(devicePath, failure))
        return false;
    portOpen_.store(true);
    lost_ = false;
    lineName_ = LineHolds::LineName(devicePath);
    LineHolds::attach(lineName_);
    return true;
}

void SerialWorker::closeDevice()
{
    // A frame half written stops here: its rest must not go out later, on whatever device is
    // opened next. One that is only pausing after its last byte is complete and keeps its pause.
    if (busy_ && step_ != &SerialWorker::pacingOver)
        failFrame();
    if (line_)
        line_->close();
    portOpen_.store(false);
    LineHolds::detach(lineName_);
}

void SerialWorker::enqueue(const QByteArray &wire, int pacingMs, Clock::HoldId queued)
{
    queue_.push_back(Frame{wire, pacingMs});
    startNextFrame();
    // Taken up: from here the steps' own holds keep the clock.
    Clock::release(queued);
}

void SerialWorker::shutdown()
{
    timer_->stop();
    step_ = nullptr;
    stepHold_.clear();
    int dropped = static_cast<int>(queue_.size()) + (busy_ ? 1 : 0);
    queue_.clear();
    busy_ = false;
    draining_ = false;
    if (dropped > 0)
        pendingFrames_.fetch_sub(dropped);
    closeDevice();
}

void SerialWorker::startNextFrame()
{
    while (!busy_ && !queue_.empty()) {
        Frame frame = std::move(queue_.front());
        queue_.pop_front();

        // Whoever cleared sendEnabled meant the frames that reach the wire from now on.
        bool usable = sendEnabled_.load() == 1;
        // A write while the port is closed opens it first; a lost port waits for an explicit open.
        if (usable && !deviceOpen())
            usable = !lost_ && !devicePath_.isEmpty() && openDevice(devicePath_, nullptr);
        if (!usable) {
            pendingFrames_.fetch_sub(1);
            emit frameDone(false);
            continue;
        }

        busy_ = true;
        current_ = std::move(frame);
        nextByte_ = 0;
        writeNextByte();
    }
}

void SerialWorker::writeNextByte()
{
    if (nextByte_ >= current_.wire.size()) {
        armAt(Clock::nowMs() + current_.pacingMs, &SerialWorker::pacingOver);
        return;
    }

    // One byte per write, pushed to the driver at once, so that the silence after it is real.
    // Counted before it is written: the far end may take it before the write even returns. A
    // byte that fails to go loses the line, which drops the count.
    PortFailure why;
    if (deviceOpen()) {
        LineHolds::sent(lineName_, LineHolds::Toward::Amplifiers, 1);
        why = line_->writeByte(current_.wire.at(nextByte_));
    }
    if (!deviceOpen()) {
        failFrame();  // closed on purpose under the frame
        return;
    }
    if (why.isError()) {
        loseLine(why);
        return;
    }
    ++nextByte_;
    if (line_->device()->bytesToWrite() > 0) {
        // The driver took nothing yet (a full buffer): the gap starts once the byte is out.
        draining_ = true;
        armAt(Clock::nowMs() + kByteDrainTimeoutMs, &SerialWorker::drainTimedOut);
        return;
    }
    byteLeftDriver();
}

void SerialWorker::byteLeftDriver()
{
    draining_ = false;
    armAt(Clock::nowMs() + kByteGapMs, &SerialWorker::writeNextByte);
}

void SerialWorker::onBytesWritten()
{
    if (draining_ && line_->device()->bytesToWrite() == 0)
        byteLeftDriver();
}

void SerialWorker::drainTimedOut()
{
    // With no flow control a byte leaves a working port in well under a millisecond.
    PortFailure why = line_->failure();
    if (!why.isError())
        why = PortFailure{PortFailure::Kind::Stalled, devicePath_, QString()};
    loseLine(why);
}

void SerialWorker::pacingOver()
{
    finishFrame(true);
}

void SerialWorker::failFrame()
{
    timer_->stop();
    step_ = nullptr;
    stepHold_.clear();
    draining_ = false;
    // Whatever of the frame is still buffered must not trickle out after the next frame starts.
    if (line_)
        line_->dropUnsent();
    finishFrame(false);
}

void SerialWorker::finishFrame(bool written)
{
    busy_ = false;
    current_ = Frame{};
    pendingFrames_.fetch_sub(1);
    emit frameDone(written);
    // Through the event loop, so that a run of failing frames never nests calls.
    QMetaObject::invokeMethod(this, &SerialWorker::startNextFrame, Qt::QueuedConnection);
}

void SerialWorker::armAt(double deadlineMs, Step step)
{
    deadlineMs_ = deadlineMs;
    step_ = step;
    stepHold_.at(deadlineMs + Clock::kStepSlackMs);
    // The event loop wakes a little early and the last stretch is slept exactly (see onTimer):
    // a timer alone overshoots every 6 ms pause by its wake-up latency, which adds up over a
    // frame of 28 bytes.
    const auto remaining = Clock::toReal(deadlineMs - Clock::nowMs()) - kFinalSleep;
    timer_->start(std::chrono::floor<std::chrono::milliseconds>(std::max(remaining, std::chrono::nanoseconds(0))));
}

void SerialWorker::onTimer()
{
    LineTransport::CountWakeUp();
    if (!step_)
        return;
    const auto remaining = Clock::toReal(deadlineMs_ - Clock::nowMs());
    if (remaining > 2 * kFinalSleep) {
        armAt(deadlineMs_, step_);  // woken far too early (the loop's timer rounding): sleep on
        return;
    }
    // At most a couple of milliseconds: bytes arriving meanwhile wait in the driver for that long.
    // Slept in real time: the clock may stand still meanwhile for bytes that only this thread
    // can take in (LineHolds), and those must not wait for the clock.
    if (remaining.count() > 0) {
        std::this_thread::sleep_for(remaining);
        if (Clock::nowMs() < deadlineMs_) {
            // Held short of the deadline: look again soon, without spinning.
            timer_->start(std::chrono::ceil<std::chrono::milliseconds>(Clock::kHeldRecheck));
            return;
        }
    }
    const Step step = step_;
    step_ = nullptr;
    stepHold_.clear();
    (this->*step)();
}

void SerialWorker::onReadyRead()
{
    const QByteArray bytes = line_->device()->readAll();
    if (!bytes.isEmpty()) {
        emit bytesReceived(bytes);
        // Handed on before the clock may go on: the owner's thread finds them queued before any
        // of its own waits can end.
        LineHolds::taken(lineName_, LineHolds::Toward::Program, bytes.size());
    }
}

void SerialWorker::loseLine(const PortFailure &why)
{
    // A frame whose last byte has left is complete on the wire, whether or not its pause is
    // over; one still being written, and every one queued behind it, failed.
    const bool pausing = busy_ && nextByte_ >= current_.wire.size() && !draining_;
    timer_->stop();
    step_ = nullptr;
    stepHold_.clear();
    draining_ = false;
    lost_ = true;
    LineHolds::detach(lineName_);
    const int dropped = static_cast<int>(queue_.size()) + (busy_ && !pausing ? 1 : 0);
    queue_.clear();
    busy_ = false;
    current_ = Frame{};
    // Closing drops the descriptor from the event loop: a dead port is never polled again.
    if (line_)
        line_->close();
    portOpen_.store(false);
    if (pausing) {
        pendingFrames_.fetch_sub(1);
        emit frameDone(true);
    }
    for (int i = 0; i < dropped; ++i) {
        pendingFrames_.fetch_sub(1);
        emit frameDone(false);
    }
    emit portLost(why);
}

// ---------------------------------------------------------------------------------------------
// SerialIo: the owner's side.

SerialIo::SerialIo(std::atomic<int> &pendingFrames, const std::atomic<int> &sendEnabled, QObject *parent)
    : QObject(parent), pendingFrames_(pendingFrames), thread_(new QThread),
      worker_(new SerialWorker(pendingFrames, sendEnabled, portOpen_))
{
    qRegisterMetaType<talvo::PortFailure>();
    thread_->setObjectName(QStringLiteral("talvo-serial"));
    worker_->moveToThread(thread_);
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &SerialWorker::bytesReceived, this, &SerialIo::bytesReceived);
    connect(worker_, &SerialWorker::frameDone, this, &SerialIo::frameDone);
    connect(worker_, &SerialWorker::portLost, this, &SerialIo::portLost);
    thread_->start(QThread::HighPriority);
}

SerialIo::~SerialIo()
{
    QMetaObject::invokeMethod(
        worker_, [w = worker_] { w->shutdown(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
}

long SerialIo::WakeUps()
{
    return LineTransport::WakeUps();
}

bool SerialIo::open(const QString &devicePath, PortFailure *failure)
{
    bool ok = false;
    PortFailure why;
    QMetaObject::invokeMethod(
        worker_, [&] { ok = worker_->openDevice(devicePath, &why); }, Qt::BlockingQueuedConnection);
    if (failure)
        *failure = why;
    return ok;
}

void SerialIo::close()
{
    QMetaObject::invokeMethod(
        worker_, [w = worker_] { w->closeDevice(); }, Qt::BlockingQueuedConnection);
}

void SerialIo::enqueue(const QByteArray &wire, int pacingMs)
{
    pendingFrames_.fetch_add(1);
    // The clock waits for the I/O thread to take the frame up, however late it wakes.
    const Clock::HoldId queued = Clock::hold(Clock::nowMs() + Clock::kStepSlackMs, "a frame queued for the I/O thread");
    QMetaObject::invokeMethod(
        worker_, [w = worker_, wire, pacingMs, queued] { w->enqueue(wire, pacingMs, queued); }, Qt::QueuedConnection);
}

}  // namespace talvo

#include "moc_SerialIo.cpp"
