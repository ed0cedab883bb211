#include "link/SerialIo.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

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
// Pauses longer than this (real time) are left to the event loop's timer alone.
constexpr std::chrono::nanoseconds kLongPause = std::chrono::milliseconds(20);
// How long (nominal ms) the first byte of a burst waits for the rest: a reply frame's 23 bytes
// at 38400 baud.
constexpr double kGatherMs = 6;

}  // namespace

// ---------------------------------------------------------------------------------------------
// SerialWorker: the I/O thread's side.

SerialWorker::SerialWorker(std::atomic<int> &pendingFrames, const std::atomic<int> &sendEnabled,
                           std::atomic<bool> &portOpen)
    : pendingFrames_(pendingFrames), sendEnabled_(sendEnabled), portOpen_(portOpen), timer_(new QTimer(this)),
      interruptFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    // Children move to the I/O thread with their parent; nothing here runs before that.
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &SerialWorker::onTimer);
}

SerialWorker::~SerialWorker()
{
    if (interruptFd_ >= 0)
        ::close(interruptFd_);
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
    for (;;) {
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
        // The gap after a byte is slept right here rather than in the event loop: a turn of the
        // loop per byte wakes the thread twice (its timers run on whole milliseconds, so it wakes
        // early and sleeps the rest), and each wake is a context switch, most of the link's CPU.
        // Bytes arriving, or the owner's thread wanting this one, end the sleep early.
        const double gapEndMs = Clock::nowMs() + kByteGapMs;
        if (!sleepUntil(gapEndMs)) {
            armAt(gapEndMs, &SerialWorker::writeNextByte);  // the clock stands (tests): the loop waits
            return;
        }
    }
}

bool SerialWorker::sleepUntil(double deadlineMs)
{
    stepHold_.at(deadlineMs + Clock::kStepSlackMs);
    const auto remaining = Clock::toReal(deadlineMs - Clock::nowMs());
    bool woken = false;
    if (remaining.count() > 0) {
        // Bytes arriving, or the owner's thread wanting this one (an open, a close, a stop), end
        // the sleep: the event loop then takes them and times the rest of the gap.
        pollfd watched[2] = {{interruptFd_, POLLIN, 0}, {line_->descriptor(), POLLIN, 0}};
        const timespec timeout{static_cast<time_t>(remaining.count() / 1000000000),
                               static_cast<long>(remaining.count() % 1000000000)};
        woken = ::ppoll(watched, 2, &timeout, nullptr) != 0;
        LineTransport::CountWakeUp();
        takeInterrupt();
    }
    // The hold stays until the next step moves it (the next byte's gap, the pacing, a failure).
    // Slept in real time: a clock held meanwhile for bytes only this thread can take in (tests)
    // stands short of the deadline, and those bytes must be taken before the clock can go on.
    return !woken && Clock::nowMs() >= deadlineMs;
}

void SerialWorker::interrupt()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(interruptFd_, &one, sizeof one);
}

void SerialWorker::takeInterrupt()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(interruptFd_, &count, sizeof count);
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
    const auto remaining = Clock::toReal(deadlineMs - Clock::nowMs());
    if (remaining > kLongPause) {
        // A pacing pause may end a little late (the loop's timers run on whole milliseconds),
        // never early: one wake instead of two.
        timer_->start(std::chrono::ceil<std::chrono::milliseconds>(remaining));
        return;
    }
    // A short one wakes a little early and its last stretch is slept exactly (see onTimer): a
    // timer alone overshoots each by its wake-up latency.
    timer_->start(
        std::chrono::floor<std::chrono::milliseconds>(std::max(remaining - kFinalSleep, std::chrono::nanoseconds(0))));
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
    // A line that hands bytes over one at a time wakes this thread, and the owner's, for each
    // byte of a reply. The first of a burst waits for the rest (a reply frame takes about 6 ms
    // at 38400 baud), so that the burst goes on as one: the reply's last byte is taken about as
    // soon as before, and the threads wake once. A step of the frame being written comes first.
    if (line_->deliversByteByByte()) {
        double gatherEndMs = Clock::nowMs() + kGatherMs;
        if (step_)
            gatherEndMs = std::min(gatherEndMs, deadlineMs_ - 2 * Clock::kStepSlackMs);
        const auto wait = Clock::toReal(gatherEndMs - Clock::nowMs());
        if (wait.count() > 0) {
            std::this_thread::sleep_for(wait);
            LineTransport::CountWakeUp();
        }
    }
    const QByteArray bytes = line_->takeReceived();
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
    worker_->interrupt();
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
    worker_->interrupt();
    QMetaObject::invokeMethod(
        worker_, [&] { ok = worker_->openDevice(devicePath, &why); }, Qt::BlockingQueuedConnection);
    if (failure)
        *failure = why;
    return ok;
}

void SerialIo::close()
{
    worker_->interrupt();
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
