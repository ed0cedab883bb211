/*
 * One worker drives one bus of a Venue, with its own AppState and Link created when Run starts.
 * Post and RequestStop may be called from other threads: they use the mutex or atomics, then queue
 * a wakeUp onto the worker's own thread. Run loops over four steps: it runs the posted jobs,
 * reopens a lost port on a schedule, and then does one round. In each round every amplifier on the
 * bus gets either a full read-out or a status request, with jobs run between amplifiers. Changed
 * amplifier states, action results and the bus state leave through signals. On stop, each
 * connected amplifier gets two disconnect frames, then the port is closed and stopped is emitted.
 */
#include "venue/VenueBus.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QEventLoop>
#include <QTimer>

#include "editors/GainModel.h"
#include "link/Clock.h"
#include "link/Link.h"
#include "link/Transfers.h"
#include "programs/Windows1252.h"
#include "state/AppState.h"
#include "state/ProgramApply.h"

namespace talvo {

namespace {

// One command with three uses, told apart by its first data byte: connect, disconnect, or select
// followed by a slot number.
constexpr std::uint8_t kLinkCommand = 220;
constexpr std::uint8_t kConnectData = 100;  // connect without muting: the service must not silence the venue
constexpr std::uint8_t kDisconnectData = 80;
constexpr std::uint8_t kSelectData = 140;
// Indexed by channel: 0 is left, 1 is right.
constexpr std::array<std::uint8_t, 2> kGainCommands{2, 98};
// The last block a read-out needs. Its bytes 0..2 and 3..5 hold the live left and right gains.
constexpr int kGainBlock = 8;
// Where a record's gains stand: bytes 48..50 (block 4) and 96..98 (block 7).
constexpr int kLeftGainBlock = 4;
constexpr std::size_t kLeftGainInBlock = 0;
constexpr int kRightGainBlock = 7;
constexpr std::size_t kRightGainInBlock = 0;
constexpr std::size_t kStatusProgram = 2;
constexpr std::size_t kStatusFirmwareMajor = 8;
constexpr std::size_t kStatusFirmwareMinor = 9;
// The upper bound for waiting until queued frames have left.
constexpr double kFrameOutMs = 3000;  // a few frames queued ahead, at most
// How long to wait, after a failed write, for the link to report the port as lost.
constexpr double kLossToldMs = 200;
constexpr double kDisconnectGapMs = 200;  // between the two disconnect frames an amplifier gets

}  // namespace

VenueBusWorker::VenueBusWorker(const Venue &venue, int bus, const VenueBusOptions &options)
    : venue_(venue), bus_(bus), options_(options)
{
    // Only the amplifiers on this bus are kept, each with its index into venue_.amplifiers. Each
    // starts with a problem text, so it has a reason to show before the first round reaches it.
    for (std::size_t i = 0; i < venue_.amplifiers.size(); ++i) {
        if (venue_.amplifiers[i].bus == bus_) {
            Amp amp;
            amp.index = static_cast<int>(i);
            amp.state.problem = QStringLiteral("not reached yet");
            amps_.push_back(amp);
        }
    }
}

VenueBusWorker::~VenueBusWorker() = default;

void VenueBusWorker::Post(int actionId, const VenueAction &action, const std::vector<int> &amplifiers)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(Job{actionId, action, amplifiers});
        // Set inside the lock, and runJobs clears it only under the same lock when the queue is
        // empty, so a job posted in between cannot go unseen.
        jobsWaiting_.store(true);
    }
    // The queued wakeUp ends an idle wait on the worker's thread. jobsWaiting_ also makes a
    // read-out in a round give way.
    QMetaObject::invokeMethod(
        this, [this] { emit wakeUp(); }, Qt::QueuedConnection);
}

void VenueBusWorker::RequestStop()
{
    // Set before anything is queued, so stopping() is true at once from any thread. The rest runs
    // on the worker's thread, where state_ lives; state_ is null until Run has started.
    stop_.store(true);
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The frames still queued are dropped; the one on the line finishes. Once the
            // disconnect frames go out this comes too late and must not drop them: it may run
            // inside the waits of that very disconnect.
            if (state_ && state_->link.shuttingDown != kYes)
                state_->link.sendEnabled.store(0);
            emit wakeUp();
        },
        Qt::QueuedConnection);
}

bool VenueBusWorker::jobsWaiting() const
{
    return jobsWaiting_.load();
}

void VenueBusWorker::idle(double ms)
{
    // No wait at all if a job or a stop is already pending.
    if (jobsWaiting() || stopping())
        return;
    const double deadline = Clock::nowMs() + ms;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // Clock time is turned into a real timer interval, rounded up. A timeout that comes before
    // Clock's deadline re-arms the timer for the time left.
    const auto arm = [&] {
        const double left = deadline - Clock::nowMs();
        timer.start(Clock::toRealCeilMs(left > 0 ? left : 0));
    };
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (Clock::nowMs() >= deadline)
            loop.quit();
        else
            arm();
    });
    // A wakeUp from Post or RequestStop ends the wait early. The connection is removed after the
    // loop, so later wakes do not reach a dead loop.
    const QMetaObject::Connection wake = connect(this, &VenueBusWorker::wakeUp, &loop, &QEventLoop::quit);
    arm();
    loop.exec();
    disconnect(wake);
}

bool VenueBusWorker::openPort()
{
    const VenueBus &bus = venue_.buses[static_cast<std::size_t>(bus_)];
    QString why;
    // ResolveFleetPort writes its reason into why when it finds no port. If a port is found but
    // does not open, why is replaced with the open failure.
    const auto target = ResolveFleetPort(bus.port, &why);
    if (target) {
        link_->SetDeviceOverride(target->device);
        if (link_->OpenPort()) {
            portOpen_ = true;
            portProblem_.clear();
            // A freshly opened port starts with sending enabled, the link marked active, and no
            // reply address left over.
            state_->link.sendEnabled.store(1);
            state_->link.linkActive = kYes;
            state_->link.reply.replyAddress = 0;
            emit busState(bus_, QString());
            return true;
        }
        why = QStringLiteral("cannot open %1: %2").arg(target->display, link_->OpenFailure().reason());
    }
    portOpen_ = false;
    // The next attempt waits kVenueReopenMs. busState is emitted only when the reason changes, so
    // repeated failures do not repeat the message.
    nextOpenMs_ = Clock::nowMs() + kVenueReopenMs;
    if (why != portProblem_) {
        portProblem_ = why;
        emit busState(bus_, why);
    }
    for (Amp &a : amps_) {
        if (a.state.online || a.state.problem != why) {
            a.state.online = false;
            a.state.problem = why;
            publish(a);
        }
    }
    return false;
}

// Every amplifier is marked unconnected and needing a read-out. After the port reopens, each one
// is connected and read anew in the next round.
void VenueBusWorker::portLost(const QString &why)
{
    portOpen_ = false;
    portProblem_ = why;
    nextOpenMs_ = Clock::nowMs() + kVenueReopenMs;
    emit busState(bus_, why);
    for (Amp &a : amps_) {
        a.connected = false;
        a.needsReadOut = true;
        a.state.online = false;
        a.state.readOut = false;
        a.state.problem = why;
        publish(a);
    }
}

void VenueBusWorker::address(const Amp &amp)
{
    const FleetAddress &a = venue_.amplifiers[static_cast<std::size_t>(amp.index)].address;
    CommandFrame &f = state_->link.outFrame;
    f.address = static_cast<std::uint8_t>(a.id);
    const int sub = a.sub.value_or(0);
    // The sub address goes out as two bytes: 300 gives high 1 and low 44. A missing sub address
    // counts as 0.
    f.subAddressHigh = static_cast<std::uint8_t>(sub / 256);
    f.subAddressLow = static_cast<std::uint8_t>(sub % 256);
    state_->link.linkActive = kYes;
}

void VenueBusWorker::publish(Amp &amp)
{
    // Most status answers change nothing; telling the service only of changes spares its thread
    // a wake per request.
    if (amp.published && *amp.published == amp.state)
        return;
    amp.published = amp.state;
    emit amplifierChanged(amp.index, amp.state);
}

bool VenueBusWorker::connectOnly(Amp &a)
{
    LinkState &s = state_->link;
    // Marked as tried even when it fails, so act does not repeat a first connect for this
    // amplifier.
    a.tried = true;
    address(a);
    // Zeroed so that only an answer after this frame, from this amplifier's id, counts.
    s.reply.replyAddress = 0;
    s.outFrame.set(kLinkCommand, {kConnectData});
    link_->SendCommand();
    link_->WaitForIdle(kFrameOutMs);
    const int id = venue_.amplifiers[static_cast<std::size_t>(a.index)].address.id;
    link_->WaitUntil([&] { return s.reply.replyAddress == id || link_->PortLost(); }, kVenueAnswerMs);
    // On a lost port the state is left as portLost set it.
    if (link_->PortLost() || !portOpen_)
        return false;
    if (s.reply.replyAddress != id) {
        a.state.online = false;
        a.state.problem = QStringLiteral("no answer to the connect frame");
        return false;
    }
    a.connected = true;
    a.state.online = true;
    a.state.answered = true;
    a.state.problem.clear();
    return true;
}

bool VenueBusWorker::readOut(Amp &a, bool giveWay)
{
    LinkState &s = state_->link;
    if (!connectOnly(a))
        return false;
    // The read-out stops early on a stop, and also on a waiting job when giveWay is true. Rounds
    // pass true; act passes false, so an action's own read-out runs to the end.
    const auto yield = [this, giveWay] { return stopping() || (giveWay && jobsWaiting()); };
    address(a);
    ReadLiveProgram(*link_, yield);
    if (yield() || !portOpen_)
        return false;  // given way: read again at its next turn
    const ReplyFields &reply = s.reply;
    const ProgramBlock &statusBlock = reply.statusBlock();
    // The status block updates program and firmware even if later blocks are missing.
    if (statusBlock.received == kYes) {
        a.state.online = true;
        a.state.answered = true;
        a.state.program = statusBlock.bytes[kStatusProgram];
        a.state.firmwareMajor = statusBlock.bytes[kStatusFirmwareMajor];
        a.state.firmwareMinor = statusBlock.bytes[kStatusFirmwareMinor];
    }
    bool all = true;
    // All blocks 1..8 must have arrived; otherwise the problem text tells whether the status block
    // came.
    for (int k = 1; k <= kGainBlock; ++k)
        all = all && reply.block(k).received == kYes;
    if (!all) {
        a.state.problem = statusBlock.received == kYes ? QStringLiteral("answered, but not with its whole program")
                                                       : QStringLiteral("answered the connect, then not its read-out");
        a.state.online = statusBlock.received == kYes;
        return false;
    }
    RecordImage record{};
    // The record image is the blocks laid end to end: block k starts at kRecordBlockSize * (k -
    // 1).
    for (int k = 1; k <= kRecordBlockCount; ++k)
        std::copy(reply.block(k).bytes.begin(), reply.block(k).bytes.end(),
                  record.begin() + kRecordBlockSize * (k - 1));
    const Program stored = DecodeProgram(record);
    const auto &gains = reply.block(kGainBlock).bytes;
    const std::array<double, 2> live{GainFromBytes(gains[0], gains[1], gains[2]),
                                     GainFromBytes(gains[3], gains[4], gains[5])};
    const std::array<double, 2> kept{stored.left.gain, stored.right.gain};
    a.record = record;
    const int program = statusBlock.received == kYes ? statusBlock.bytes[kStatusProgram] : 0;
    for (int c = 0; c < 2; ++c) {
        VenueChannel &ch = a.state.channels[static_cast<std::size_t>(c)];
        // A live gain at or below kMuteThreshold counts as muted. The gain to return to is then
        // the stored program's gain, not the live one.
        ch.muted = live[static_cast<std::size_t>(c)] <= kMuteThreshold;
        double back = ch.muted ? kept[static_cast<std::size_t>(c)] : live[static_cast<std::size_t>(c)];
        if (ch.muted && back <= kMuteThreshold && program >= 1 && program <= 20) {
            // Muted by its gain (-100 dB), the running program no longer holds the gain to go
            // back to; the memory slot it was recalled from still does.
            const int k = c == 0 ? kLeftGainBlock : kRightGainBlock;
            const std::size_t at = c == 0 ? kLeftGainInBlock : kRightGainInBlock;
            address(a);
            // The program number is used as a memory slot, only for 1..20. If that block does not
            // arrive, the stored gain stays and the position falls to kGainPositionMin.
            RequestBlock(*link_, k, program);
            const ProgramBlock &block = reply.block(k);
            if (block.received == kYes)
                back = GainFromBytes(block.bytes[at], block.bytes[at + 1], block.bytes[at + 2]);
        }
        // Unmuted, a channel goes back to this gain.
        ch.position = back <= kMuteThreshold ? kGainPositionMin : GainPosition(back);
    }
    // A stored mode above 2 is shown as 2: stored 5 gives 2.
    a.state.mode = static_cast<Mode>(std::min<int>(stored.mode, 2));
    a.state.programName = RecordInUse(record) ? ProgramNameText(stored.name).trimmed() : QString();
    a.state.gainsKnown = true;
    a.state.readOut = true;
    a.needsReadOut = false;
    // The problem text is cleared only when the status block showed the amplifier online.
    if (a.state.online)
        a.state.problem.clear();
    return true;
}

bool VenueBusWorker::status(Amp &a)
{
    LinkState &s = state_->link;
    // At most two requests. The second one is skipped when a job waits or a stop is pending, so
    // actions are not held up by a silent amplifier.
    for (int attempt = 0; attempt < 2; ++attempt) {
        address(a);
        RequestStatus(*link_);
        // On a lost port the state is left as portLost set it.
        if (!portOpen_ || link_->PortLost())
            return false;
        const ProgramBlock &block = s.reply.statusBlock();
        if (block.received == kYes) {
            const int program = block.bytes[kStatusProgram];
            if (a.state.answered && program != a.state.program)
                a.needsReadOut = true;  // another program runs now (recalled at the rack): its gains are others
            if (!a.state.online)
                a.needsReadOut = true;  // back after a while: it may have been switched off, connect anew
            a.state.online = true;
            a.state.answered = true;
            a.state.program = program;
            a.state.firmwareMajor = block.bytes[kStatusFirmwareMajor];
            a.state.firmwareMinor = block.bytes[kStatusFirmwareMinor];
            a.state.problem.clear();
            return true;
        }
        if (jobsWaiting() || stopping())
            break;
    }
    a.state.online = false;
    a.state.problem = QStringLiteral("no answer to the status request");
    return false;
}

bool VenueBusWorker::sendGains(Amp &a, const std::array<std::optional<int>, 2> &positions)
{
    LinkState &s = state_->link;
    // A failed write shows as a rise in the link's framesFailed count between here and after the
    // wait.
    const std::int64_t failedBefore = link_->counters().framesFailed;
    for (int c = 0; c < 2; ++c) {
        const auto &p = positions[static_cast<std::size_t>(c)];
        // An empty position sends nothing for that channel. INT_MIN stands for mute and sends
        // kMuteBytes.
        if (!p)
            continue;
        address(a);
        const std::array<std::uint8_t, 3> bytes = *p == INT_MIN ? kMuteBytes : GainBytes(*p);
        s.outFrame.set(kGainCommands[static_cast<std::size_t>(c)], {bytes[0], bytes[1], bytes[2]});
        link_->SendCommand();
    }
    link_->WaitForIdle(kFrameOutMs);
    if (link_->counters().framesFailed != failedBefore) {
        // A write that failed is most often the line going: its loss is told a moment later.
        link_->WaitUntil([this] { return link_->PortLost(); }, kLossToldMs);
        return false;
    }
    // True only if every frame was written and the port is still open afterwards.
    return portOpen_ && !link_->PortLost();
}

VenueActionResult VenueBusWorker::act(Amp &a, const VenueAction &action)
{
    VenueActionResult r;
    r.amplifier = a.index;
    const VenueBus &bus = venue_.buses[static_cast<std::size_t>(bus_)];
    // The reason named is the port problem if there is one, else the bus being down.
    const auto notSent = [&] {
        r.done = false;
        r.said = QStringLiteral("not sent: %1")
                     .arg(portProblem_.isEmpty() ? QStringLiteral("bus %1 is down").arg(bus.name) : portProblem_);
        r.finishedMs = Clock::nowMs();
        return r;
    };
    // Its frames started, and not all of them went out.
    const auto failed = [&] {
        return portOpen_ ? QStringLiteral("failed: a frame was not written")
                         : QStringLiteral("failed: %1").arg(portProblem_);
    };
    if (!portOpen_ || stopping())
        return stopping() ? (r.said = QStringLiteral("not sent: stopping"), r) : notSent();
    // Gains needs the read gains when a channel is unmuted without a new gain, because its known
    // position is what gets sent. mutes[c] == false holds only for a set flag of false.
    bool needsGains = action.kind == VenueActionKind::Unmute || action.kind == VenueActionKind::Trim;
    if (action.kind == VenueActionKind::Gains) {
        for (std::size_t c = 0; c < 2; ++c)
            needsGains = needsGains || (!action.gains[c] && action.mutes[c] == false);
    }
    if (needsGains && !a.state.gainsKnown) {
        // giveWay is false here, so a waiting job cannot cut short the read-out this action
        // depends on.
        readOut(a, false);
        publish(a);
    } else if (!a.connected && !a.tried) {
        // Reached for the first time: the connect frame before the action's own.
        connectOnly(a);
        publish(a);
    }
    if (!portOpen_)
        return notSent();
    switch (action.kind) {
    case VenueActionKind::Mute:
        if (!sendGains(a, {INT_MIN, INT_MIN})) {
            r.said = failed();
            break;
        }
        // Positions are kept, so a later Unmute returns each channel to its gain.
        a.state.channels[0].muted = a.state.channels[1].muted = true;
        r.done = true;
        r.said = QStringLiteral("muted");
        break;
    case VenueActionKind::Unmute:
    case VenueActionKind::Trim: {
        if (!a.state.gainsKnown) {
            r.said = QStringLiteral("not sent: its gains are not known (%1)")
                         .arg(a.state.problem.isEmpty() ? QStringLiteral("not read") : a.state.problem);
            break;
        }
        std::array<std::optional<int>, 2> send;
        std::array<VenueChannel, 2> next = a.state.channels;
        // Channels change on the copy next, and a.state.channels takes it only after every frame
        // was written.
        for (std::size_t c = 0; c < 2; ++c) {
            VenueChannel &ch = next[c];
            if (action.kind == VenueActionKind::Unmute)
                ch.muted = false;
            else
                ch.position = std::clamp(ch.position + static_cast<int>(std::lround(action.trimDb * 10)),
                                         kGainPositionMin, kGainPositionMax);
            if (!ch.muted)
                send[c] = ch.position;
        }
        if (!sendGains(a, send)) {
            r.said = failed();
            break;
        }
        a.state.channels = next;
        r.done = true;
        const auto words = [](const VenueChannel &ch) {
            return ch.muted ? QStringLiteral("%1 (muted)").arg(GainText(ch.position)) : GainText(ch.position);
        };
        r.said =
            QStringLiteral("%1 left %2, right %3")
                .arg(action.kind == VenueActionKind::Unmute ? QStringLiteral("unmuted:") : QStringLiteral("trimmed:"),
                     words(next[0]), words(next[1]));
        break;
    }
    case VenueActionKind::Gains: {
        if (needsGains && !a.state.gainsKnown) {
            r.said = QStringLiteral("not sent: its gains are not known (%1)")
                         .arg(a.state.problem.isEmpty() ? QStringLiteral("not read") : a.state.problem);
            break;
        }
        std::array<std::optional<int>, 2> send;
        std::array<VenueChannel, 2> next = a.state.channels;
        QStringList words;
        for (std::size_t c = 0; c < 2; ++c) {
            VenueChannel &ch = next[c];
            const QString side = c == 0 ? QStringLiteral("left") : QStringLiteral("right");
            // An explicit gain wins over a mute flag. kVenueMutedGain mutes; any other value
            // unmutes at the clamped position. A channel with neither is left alone and gets no
            // frame.
            if (action.gains[c]) {
                if (*action.gains[c] == kVenueMutedGain) {
                    ch.muted = true;
                    send[c] = INT_MIN;
                } else {
                    ch.muted = false;
                    ch.position = std::clamp(*action.gains[c], kGainPositionMin, kGainPositionMax);
                    send[c] = ch.position;
                }
            } else if (action.mutes[c]) {
                ch.muted = *action.mutes[c];
                send[c] = ch.muted ? INT_MIN : ch.position;
            } else {
                continue;
            }
            words << QStringLiteral("%1 %2").arg(side, ch.muted ? QStringLiteral("muted") : GainText(ch.position));
        }
        if (!sendGains(a, send)) {
            r.said = failed();
            break;
        }
        a.state.channels = next;
        r.done = true;
        r.said = words.join(QStringLiteral(", "));
        break;
    }
    case VenueActionKind::Recall: {
        LinkState &s = state_->link;
        const std::int64_t failedBefore = link_->counters().framesFailed;
        address(a);
        // The select data byte is followed by the slot to recall.
        s.outFrame.set(kLinkCommand, {kSelectData, static_cast<std::uint8_t>(action.slot)});
        link_->SendCommand();
        link_->WaitForIdle(kFrameOutMs);
        if (!portOpen_ || link_->PortLost())
            return notSent();
        if (link_->counters().framesFailed != failedBefore) {
            r.said = QStringLiteral("the recall frame was not written");
            break;
        }
        // The program it runs now says whether the recall took (a blank slot changes nothing);
        // its gains are those of the new program, read at its next turn.
        const int before = a.state.program;
        // The recalled program's gains are not the old ones. They stay unknown until the read-out
        // that needsReadOut asks for at the amplifier's next turn.
        a.state.gainsKnown = false;
        const bool answered = status(a);
        a.needsReadOut = true;
        if (!answered) {
            if (!portOpen_)
                return notSent();
            r.said = QStringLiteral("recall sent; no answer to the status request after it");
        } else if (a.state.program == action.slot) {
            r.done = true;
            r.said = QStringLiteral("program %1 running").arg(action.slot);
        } else {
            r.said = QStringLiteral("program %1 still running (slot %2 is blank or refused)")
                         .arg(a.state.program ? a.state.program : before)
                         .arg(action.slot);
        }
        break;
    }
    }
    // If connect, read-out or status left the amplifier offline, a done action is downgraded to
    // sent but not confirmed.
    if (r.done && !a.state.online) {
        // The frames went out, but nothing says the amplifier heard them.
        r.done = false;
        r.said = QStringLiteral("sent, not confirmed: %1")
                     .arg(a.state.problem.isEmpty() ? QStringLiteral("offline") : a.state.problem);
    }
    r.finishedMs = Clock::nowMs();
    return r;
}

bool VenueBusWorker::runJobs()
{
    bool ran = false;
    for (;;) {
        Job job;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (jobs_.empty()) {
                jobsWaiting_.store(false);
                return ran;
            }
            job = jobs_.front();
            jobs_.pop_front();
        }
        runJob(job);
        ran = true;
    }
}

void VenueBusWorker::runJob(const Job &job)
{
    // A job may reopen the port ahead of the round loop once its retry time has come.
    if (!portOpen_ && !stopping() && Clock::nowMs() >= nextOpenMs_)
        openPort();
    // Indices of amplifiers not on this bus match nothing and are skipped. actionDone is still
    // emitted once for the job.
    for (const int index : job.amplifiers) {
        for (Amp &a : amps_) {
            if (a.index != index)
                continue;
            const VenueActionResult r = act(a, job.action);
            emit actionResult(job.id, r);
            publish(a);
        }
    }
    emit actionDone(job.id, bus_);
}

void VenueBusWorker::disconnectAll()
{
    if (!portOpen_ || link_->PortLost())
        return;
    LinkState &s = state_->link;
    // Sending is enabled again after RequestStop turned it off. shuttingDown stops a late
    // RequestStop from turning it off during these frames.
    s.sendEnabled.store(1);
    s.shuttingDown = kYes;
    // Every amplifier gets the disconnect frame twice, the second at least 200 ms after the
    // first: all of them once, then all once more.
    double firstPassEnd = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            // The second pass starts no earlier than kDisconnectGapMs after the first pass's
            // frames left.
            const double wait = firstPassEnd + kDisconnectGapMs - Clock::nowMs();
            if (wait > 0)
                link_->WaitUnlessLost(wait);
        }
        bool any = false;
        for (Amp &a : amps_) {
            if (!a.connected)
                continue;
            address(a);
            s.outFrame.set(kLinkCommand, {kDisconnectData});
            link_->SendCommand();
            any = true;
        }
        // With no connected amplifier, nothing is sent and there is no second pass.
        if (!any)
            return;
        link_->WaitForIdle(kFrameOutMs);
        firstPassEnd = Clock::nowMs();
    }
    for (Amp &a : amps_)
        a.connected = false;
}

void VenueBusWorker::Run()
{
    // Created here, so the link state and its signals belong to the thread running this loop.
    state_ = std::make_unique<AppState>();
    link_ = std::make_unique<Link>(state_->link);
    connect(link_.get(), &Link::portLost, this, [this](const PortFailure &why) {
        const VenueBus &bus = venue_.buses[static_cast<std::size_t>(bus_)];
        portLost(QStringLiteral("%1 lost: %2").arg(bus.port, why.reason()));
    });
    openPort();
    // firstRoundDone is emitted once, after the first round or after the first failed open, so
    // anyone waiting for it is released either way.
    bool first = true;
    double nextRoundMs = 0;
    const auto firstOver = [&] {
        if (first) {
            first = false;
            emit firstRoundDone(bus_);
        }
    };
    while (!stopping()) {
        runJobs();
        if (stopping())
            break;
        if (!portOpen_) {
            if (Clock::nowMs() >= nextOpenMs_)
                openPort();
            if (!portOpen_) {
                firstOver();
                // While the port is closed, the worker idles until the next open is due, at least
                // 1 ms.
                idle(std::max(1.0, nextOpenMs_ - Clock::nowMs()));
                continue;
            }
        }
        // The first round starts at once; later rounds wait for nextRoundMs, and posted jobs still
        // wake the wait.
        if (!first && Clock::nowMs() < nextRoundMs) {
            idle(nextRoundMs - Clock::nowMs());
            continue;
        }
        // The first round reads only if readAtStart is set; later rounds read only if watch is
        // set.
        const bool watchNow = first ? options_.readAtStart : options_.watch;
        const double roundStart = Clock::nowMs();
        if (watchNow) {
            for (Amp &a : amps_) {
                // Jobs run before each amplifier, so an action waits for at most one amplifier's
                // turn.
                runJobs();
                if (stopping() || !portOpen_)
                    break;
                if (a.needsReadOut)
                    readOut(a, true);
                else
                    status(a);
                publish(a);
            }
            if (portOpen_ && !stopping())
                emit roundDone(bus_, Clock::nowMs() - roundStart);
        }
        firstOver();
        // Without watching, the next round is an hour away; the loop still wakes for jobs and for
        // a stop.
        nextRoundMs = Clock::nowMs() + (options_.watch ? options_.roundPauseMs : 3600.0 * 1000);
    }
    // After the loop: disconnect frames first, then a wait for them to leave, then the port is
    // closed.
    disconnectAll();
    link_->WaitForIdle(kFrameOutMs);
    link_->ClosePort();
    emit stopped(bus_);
}

}  // namespace talvo

#include "moc_VenueBus.cpp"
