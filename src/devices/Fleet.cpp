/*
 * Runs a plan of buses side by side, one QThread per bus. Each bus opens its port, may search an
 * ID range and add the amplifiers it finds, then connects to each amplifier in turn, runs an
 * optional piece of work made by the factory, and disconnects. Results and progress reach the
 * FleetRunner through queued calls (post) and are recorded on the runner's thread. A stop sets an
 * atomic flag that each bus checks between steps. It also queues each running bus's stopHere onto
 * that bus's thread, where the action depends on the current phase. finished is emitted once
 * busDone has counted off every bus.
 */
#include "devices/Fleet.h"

#include <algorithm>
#include <chrono>

#include <QEventLoop>
#include <QThread>

#include "devices/ConnectProcedure.h"
#include "link/Connection.h"
#include "link/Link.h"
#include "link/Settings.h"
#include "state/AppState.h"
#include "state/ProgramApply.h"

namespace talvo {

namespace {

// The longest wait for frames still queued when an amplifier's turn ends: a few frames and
// their pauses.
constexpr double kDrainMs = 3000;

// Everything a connect leaves in the state but the link itself, back as a fresh state has it:
// one amplifier's program, firmware or mode never stands for the next one's.
void ResetAmplifierState(AppState &s)
{
    // Fields are copied from a default-constructed AppState. The link itself is not reset, so the
    // port stays open between amplifiers.
    const AppState fresh;
    s.programBuffer = fresh.programBuffer;
    s.gatherBuffer = fresh.gatherBuffer;
    s.peq = fresh.peq;
    s.mode = fresh.mode;
    s.testMode = fresh.testMode;
    s.firmwareMajor = fresh.firmwareMajor;
    s.firmwareMinor = fresh.firmwareMinor;
    s.currentProgram = fresh.currentProgram;
    s.bridgeAvailable = fresh.bridgeAvailable;
    s.inputGains = fresh.inputGains;
    s.knownGains = fresh.knownGains;
    // The reply fields are cleared so that an answer from the previous amplifier is not taken as
    // this one's.
    s.link.reply = ReplyFields();
}

// Why a connect did not bring the amplifier online, as the result's problem.
void TakeConnectOutcome(ConnectOutcome outcome, const Link &link, const QString &display, FleetResult &r)
{
    // This is called only when Connect returned false, so the two Online outcomes fall through to
    // a generic failure.
    switch (outcome) {
    case ConnectOutcome::NoAnswer:
        r.status = FleetStatus::NoAnswer;
        r.problem = QStringLiteral("skipped: nothing answered the connect frame");
        return;
    case ConnectOutcome::Cancelled:
        r.status = FleetStatus::Stopped;
        r.problem = QStringLiteral("stopped while connecting");
        return;
    case ConnectOutcome::PortLost:
        r.status = FleetStatus::Failed;
        r.problem = QStringLiteral("%1 lost while connecting: %2").arg(display, link.Loss().reason());
        return;
    case ConnectOutcome::NoWholeProgram:
        r.status = FleetStatus::Failed;
        r.problem = QStringLiteral("answered, but not with its whole program");
        return;
    case ConnectOutcome::NoStatus:
        r.status = FleetStatus::Failed;
        r.problem = QStringLiteral("sent its program but not its status; not connected");
        return;
    case ConnectOutcome::Online:
    case ConnectOutcome::OnlineWithoutProgram:
        break;
    }
    r.status = FleetStatus::Failed;
    r.problem = QStringLiteral("not connected");
}

}  // namespace

QString FleetStatusText(FleetStatus status)
{
    switch (status) {
    case FleetStatus::Done:
        return QStringLiteral("done");
    case FleetStatus::Failed:
        return QStringLiteral("failed");
    case FleetStatus::NoAnswer:
        return QStringLiteral("no answer");
    case FleetStatus::Stopped:
        return QStringLiteral("stopped");
    case FleetStatus::NotDone:
        return QStringLiteral("not done");
    }
    return QString();
}

// What the runner and its buses share: the stop, and where each bus can be reached to hear of
// it.
struct FleetRunner::Shared {
    // The flag is atomic so that bus threads can read it without the mutex. The mutex guards only
    // buses.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    // The stop as each bus takes it, run on that bus's thread; keyed by an object living there.
    struct Reach {
        // The object whose thread runs stopHere: a queued invokeMethod runs in the thread that
        // owns this object.
        QObject *context = nullptr;
        std::function<void()> stopHere;
    };
    // There is one entry per bus, at the bus's index. It stays empty while that bus is not
    // running.
    std::vector<Reach> buses;
};

// One bus, on its own thread, from opening its port to closing it.
struct FleetRunner::BusRun {
    enum class Phase { Idle, Searching, Connecting, Working, Disconnecting };

    FleetRunner *runner;
    std::shared_ptr<Shared> shared;
    FleetWorkFactory factory;
    FleetBus bus;
    int index;
    bool mute;
    // target is empty when the port could not be resolved, and targetProblem then says why.
    std::optional<FleetPortTarget> target;
    QString targetProblem;

    Phase phase = Phase::Idle;
    // These pointers are valid only while run or runAmplifier is executing. stopHere tests each
    // one for null before using it.
    AppState *state = nullptr;
    SearchController *search = nullptr;
    ConnectController *connect = nullptr;

    template <typename F>
    void post(F &&f)
    {
        // Every post runs on the runner's thread, which is why the runner's counters need no lock.
        QMetaObject::invokeMethod(runner, std::forward<F>(f), Qt::QueuedConnection);
    }
    void report(const FleetResult &r)
    {
        // The result is copied into the lambda, so the caller's r may go out of scope before take
        // runs.
        post([r, runner = runner] { runner->take(r); });
    }

    // On this bus's thread, whenever the stop reaches it.
    void stopHere()
    {
        switch (phase) {
        case Phase::Searching:
            if (search)
                search->WindowClosed();
            break;
        case Phase::Connecting:
            if (connect)
                connect->Cancel();
            break;
        case Phase::Working:
            // The frame on the line finishes; frames still queued are dropped and no further
            // one is written, so the work runs out quickly against the silence.
            if (state)
                state->link.sendEnabled.store(0);
            break;
        case Phase::Idle:
        case Phase::Disconnecting:
            break;
        }
    }

    void run();
    void runAmplifier(Link &link, LinkController &linkController, ProgramApplier &applier, const FleetAddress &a);
};

void FleetRunner::BusRun::run()
{
    // The state, link and controllers live on this thread's stack for the whole bus run.
    AppState appState;
    state = &appState;
    Link link(appState.link);
    LinkController linkController(link);
    ProgramApplier applier(appState);
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        // Registration takes the mutex because RequestStop may be walking buses at the same
        // moment. A stop that comes before this line is seen only through the flag.
        shared->buses[static_cast<std::size_t>(index)] = Shared::Reach{&link, [this] { stopHere(); }};
    }

    std::vector<FleetAddress> amplifiers = bus.amplifiers;
    QString failure;
    const QString display = target ? target->display : bus.port;
    if (!target) {
        failure = targetProblem;
    } else {
        link.SetDeviceOverride(target->device);
        if (!link.OpenPort())
            failure = QStringLiteral("cannot open %1: %2").arg(display, link.OpenFailure().reason());
    }
    if (failure.isEmpty()) {
        // Sending is enabled and the reply address reset before any frame is written on the new
        // port.
        appState.link.sendEnabled.store(1);
        appState.link.reply.replyAddress = 0;
        if (bus.search && !shared->stop.load()) {
            SearchController searchController(link);
            search = &searchController;
            phase = Phase::Searching;
            searchController.WindowShown();
            int rangeIndex = 0;
            // The plan's search range is matched against the known ranges. With no match, range 0
            // is searched.
            for (int r = 0; r < kSearchRangeCount; ++r) {
                if (SearchRange(r).first == bus.search->first && SearchRange(r).last == bus.search->last)
                    rangeIndex = r;
            }
            if (!shared->stop.load())
                searchController.Search(rangeIndex);
            // WindowClosed runs even when a stop skipped the search, ending the controller as a
            // closed window would.
            searchController.WindowClosed();
            phase = Phase::Idle;
            search = nullptr;
            link.WaitForIdle(kDrainMs);
            // Found IDs are added without a sub-address, skipping exact duplicates. A planned {5,
            // sub 2} and a found 5 are different addresses, so both are run.
            for (int id : searchController.Found()) {
                const FleetAddress a{id, std::nullopt};
                if (std::find(amplifiers.begin(), amplifiers.end(), a) == amplifiers.end())
                    amplifiers.push_back(a);
            }
            if (link.PortLost())
                failure = QStringLiteral("%1 lost during the search: %2").arg(display, link.Loss().reason());
        }
    }
    const int count = static_cast<int>(amplifiers.size());
    // The count is posted even when the bus has failed. Each listed amplifier later gets exactly
    // one result, so Progress can reach 1.
    post([runner = runner, i = index, count] {
        runner->planned_ += count;
        emit runner->busPlanned(i, count);
        emit runner->progressChanged();
    });
    if (!failure.isEmpty()) {
        post([runner = runner, i = index, failure] {
            runner->busProblems_[static_cast<std::size_t>(i)] = failure;
            emit runner->busFailed(i, failure);
        });
    }

    for (const FleetAddress &a : amplifiers) {
        // After a stop, a bus failure or a lost port, each remaining amplifier is reported NotDone
        // without being contacted.
        if (shared->stop.load() || !failure.isEmpty() || link.PortLost()) {
            FleetResult r;
            r.bus = index;
            r.port = bus.port;
            r.amplifier = a;
            r.status = FleetStatus::NotDone;
            if (!failure.isEmpty())
                r.problem = failure;
            else if (link.PortLost())
                r.problem = QStringLiteral("%1 was lost before it was reached").arg(display);
            else
                r.problem = QStringLiteral("stopped before it was reached");
            report(r);
            continue;
        }
        runAmplifier(link, linkController, applier, a);
    }

    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        // The entry is cleared before the link is destroyed, so RequestStop never queues work onto
        // a dead object.
        shared->buses[static_cast<std::size_t>(index)] = Shared::Reach{};
    }
    // state is cleared while appState still exists; stopHere tests it for null.
    state = nullptr;
    link.ClosePort();
}

void FleetRunner::BusRun::runAmplifier(Link &link, LinkController &linkController, ProgramApplier &applier,
                                       const FleetAddress &a)
{
    AppState &s = *state;
    FleetResult r;
    r.bus = index;
    r.port = bus.port;
    r.amplifier = a;
    const QString display = target ? target->display : bus.port;
    if (shared->stop.load()) {
        // The stop came as this amplifier's turn began: nothing was sent to it.
        r.status = FleetStatus::NotDone;
        r.problem = QStringLiteral("stopped before it was reached");
        report(r);
        return;
    }
    post([runner = runner, i = index, a] { emit runner->amplifierStarted(i, a); });
    const auto started = std::chrono::steady_clock::now();

    // The state is reset at the start of every amplifier's turn, so nothing carries over from the
    // previous one.
    ResetAmplifierState(s);
    ConnectController connectController(s, link, linkController, applier);
    FleetSession session{
        s, link, linkController, applier, connectController, bus, index, a, shared->stop, [this](int done, int total) {
            // Progress within a turn is done/total clamped to 0..1: 3 of 4 gives 0.75, and a total
            // of 0 gives 0.
            const double part = total > 0 ? std::clamp(double(done) / total, 0.0, 1.0) : 0.0;
            post([runner = runner, i = index, part] { runner->setBusPart(i, part); });
        }};
    // With no factory, or a factory that returns null, the turn only connects, and a successful
    // connect reports Done with "connected".
    const std::unique_ptr<FleetWork> work = factory ? factory(index, a) : nullptr;
    if (work)
        work->Prepare(session);

    ConnectRequest request;
    request.id = a.id;
    request.useSubAddress = a.sub.has_value();
    // Without a sub-address, useSubAddress is false and subAddress is set to 1.
    request.subAddress = a.sub.value_or(1);
    request.mute = mute;

    // Publishing connectController before the phase lets stopHere cancel a connect in progress.
    connect = &connectController;
    phase = Phase::Connecting;
    const bool online = connectController.Connect(request);
    phase = Phase::Working;
    connect = nullptr;
    if (!online) {
        TakeConnectOutcome(connectController.LastOutcome(), link, display, r);
    } else if (shared->stop.load()) {
        r.status = FleetStatus::Stopped;
        r.problem = QStringLiteral("stopped after connecting; nothing done");
    } else if (!work) {
        r.status = FleetStatus::Done;
        r.done = QStringLiteral("connected");
    } else {
        const bool done = work->Run(session, r);
        if (done) {
            r.status = FleetStatus::Done;
            // A successful run clears any problem the work may have noted along the way.
            r.problem.clear();
        } else {
            // A failed run counts as Stopped when a stop was requested, otherwise as Failed.
            r.status = shared->stop.load() ? FleetStatus::Stopped : FleetStatus::Failed;
            if (link.PortLost() && r.problem.isEmpty())
                r.problem = QStringLiteral("%1 lost: %2").arg(display, link.Loss().reason());
            if (r.problem.isEmpty())
                r.problem = r.status == FleetStatus::Stopped ? QStringLiteral("stopped") : QStringLiteral("failed");
        }
    }

    // Whatever happened, the amplifier is let go as the single command lets it go: the
    // disconnect of a program closing, written even after a stop.
    phase = Phase::Disconnecting;
    // Sending is enabled again because stopHere may have turned it off, and the disconnect frame
    // must still go out.
    s.link.sendEnabled.store(1);
    s.link.shuttingDown = kYes;
    // A connect that got an answer but did not end online (stopped, or part of the read-out
    // missing) has still reached the amplifier: it is let go like a connected one, which the
    // disconnect otherwise skips.
    const ConnectOutcome outcome = connectController.LastOutcome();
    // Outcomes that got an answer, such as Cancelled or NoStatus, are marked active so that
    // Disconnect sends its frame. NoAnswer and a lost port are not.
    if (!online && outcome != ConnectOutcome::NoAnswer && outcome != ConnectOutcome::PortLost && !link.PortLost())
        s.link.linkActive = kYes;
    connectController.Disconnect();
    link.WaitForIdle(kDrainMs);
    phase = Phase::Idle;
    // A lost port after a completed job keeps the result Done but adds a note.
    if (link.PortLost() && r.status == FleetStatus::Done)
        r.done += QStringLiteral("; then %1 was lost before the disconnect").arg(display);

    // The time runs from the start of the turn to the end of the disconnect drain.
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report(r);
}

FleetRunner::FleetRunner(FleetPlan plan, FleetWorkFactory factory, QObject *parent)
    : QObject(parent), plan_(std::move(plan)), factory_(std::move(factory)), shared_(std::make_shared<Shared>())
{
    // Registered so that these types can travel as queued signal arguments.
    qRegisterMetaType<talvo::FleetAddress>();
    qRegisterMetaType<talvo::FleetResult>();
    // Each per-bus vector is indexed by bus number, so it is sized to the plan here.
    results_.resize(plan_.buses.size());
    busProblems_.resize(plan_.buses.size());
    busPart_.resize(plan_.buses.size());
    shared_->buses.resize(plan_.buses.size());
}

FleetRunner::~FleetRunner()
{
    // The stop comes first so that each thread ends soon; each is then waited for before being
    // deleted.
    RequestStop();
    for (QThread *t : threads_) {
        t->wait();
        delete t;
    }
}

void FleetRunner::Start()
{
    // Start runs once; later calls do nothing.
    if (started_)
        return;
    started_ = true;
    busesLeft_ = static_cast<int>(plan_.buses.size());
    for (std::size_t i = 0; i < plan_.buses.size(); ++i) {
        auto run = std::make_shared<BusRun>();
        run->runner = this;
        run->shared = shared_;
        run->factory = factory_;
        run->bus = plan_.buses[i];
        run->index = static_cast<int>(i);
        run->mute = plan_.mute;
        // Without a device, the port name is resolved and may fail into targetProblem. With a
        // device, that device is used and shown as "A (B)" for port A and device B, or as just the
        // port when the two are equal.
        if (run->bus.device.isEmpty())
            run->target = ResolveFleetPort(run->bus.port, &run->targetProblem);
        else
            run->target =
                FleetPortTarget{run->bus.device, run->bus.port == run->bus.device
                                                     ? run->bus.port
                                                     : QStringLiteral("%1 (%2)").arg(run->bus.port, run->bus.device)};
        // The lambda holds the shared_ptr, so the BusRun lives as long as its thread. busDone is
        // posted after all of the bus's results.
        QThread *thread = QThread::create([run] {
            run->run();
            run->post([runner = run->runner] { runner->busDone(); });
        });
        thread->setObjectName(QStringLiteral("talvo-bus-%1").arg(i + 1));
        threads_.push_back(thread);
        thread->start();
    }
    // A plan with no buses finishes at once.
    if (busesLeft_ == 0)
        emit finished();
}

void FleetRunner::RunToEnd()
{
    Start();
    // A local event loop waits here. The queued posts, including busDone, run inside it, so
    // finished cannot be missed.
    if (busesLeft_ == 0)
        return;
    QEventLoop loop;
    connect(this, &FleetRunner::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

void FleetRunner::RequestStop()
{
    // The flag is set before the mutex is taken, so a bus that registers afterwards still sees the
    // stop.
    shared_->stop.store(true);
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    for (const Shared::Reach &reach : shared_->buses) {
        if (reach.context)
            QMetaObject::invokeMethod(reach.context, reach.stopHere, Qt::QueuedConnection);
    }
}

bool FleetRunner::StopRequested() const
{
    return shared_->stop.load();
}

void FleetRunner::take(const FleetResult &result)
{
    results_[static_cast<std::size_t>(result.bus)].push_back(result);
    // The amplifier now counts in finished_, so its partial progress goes back to 0.
    busPart_[static_cast<std::size_t>(result.bus)] = 0;
    ++finished_;
    emit amplifierFinished(result);
    emit progressChanged();
}

void FleetRunner::setBusPart(int bus, double part)
{
    busPart_[static_cast<std::size_t>(bus)] = part;
    emit progressChanged();
}

double FleetRunner::Progress() const
{
    // planned_ grows as buses post their plans, so Progress can fall: bus A planned 2 and finished
    // 2 gives 1.0, and bus B then planning 3 gives 2/5 = 0.4.
    if (planned_ <= 0)
        return IsFinished() ? 1.0 : 0.0;
    double done = finished_;
    // Partial turns add fractions: 3 finished plus parts 0.5 and 0.25, out of 8 planned, gives
    // 0.46875.
    for (double part : busPart_)
        done += part;
    return std::clamp(done / planned_, 0.0, 1.0);
}

void FleetRunner::busDone()
{
    if (--busesLeft_ == 0)
        emit finished();
}

std::vector<FleetResult> FleetRunner::Results() const
{
    std::vector<FleetResult> all;
    // Results come out in bus order, and within a bus in the order they arrived.
    for (const auto &bus : results_)
        all.insert(all.end(), bus.begin(), bus.end());
    return all;
}

}  // namespace talvo

#include "moc_Fleet.cpp"
