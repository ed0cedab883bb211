/*
 * Runs one VenueBusWorker per bus, each on its own QThread, and gathers what they report on the
 * thread that owns the service: amplifier states, bus problems, first and final rounds, and action
 * results. Start creates and wires the workers. Act and ActOnAmplifier split an action's
 * amplifiers by bus and post one part to each bus involved. takeResult and takeBusDone collect the
 * answers until every bus involved is done, then emit one actionFinished. ActAndWait and
 * WaitForFirstRound block by running a nested event loop.
 */
#include "venue/VenueService.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QThread>
#include <QTimer>

#include "link/Clock.h"

namespace talvo {

VenueService::VenueService(Venue venue, VenueBusOptions options, QObject *parent)
    : QObject(parent), venue_(std::move(venue)), options_(options)
{
    // Registering these lets the values travel through the queued connections from the bus
    // threads.
    qRegisterMetaType<talvo::VenueAmplifierState>();
    qRegisterMetaType<talvo::VenueActionResult>();
    qRegisterMetaType<talvo::VenueActionReport>();
    // Every amplifier starts with a problem text, so the JSON says why it is offline before any
    // bus has reported.
    states_.resize(venue_.amplifiers.size());
    for (VenueAmplifierState &s : states_)
        s.problem = QStringLiteral("not reached yet");
    busProblems_.resize(venue_.buses.size());
}

VenueService::~VenueService()
{
    // Stop only asks the workers to stop, so each thread is waited for before its worker is
    // deleted, since the thread runs that worker's Run.
    Stop();
    for (QThread *t : threads_) {
        t->wait();
        delete t;
    }
    for (VenueBusWorker *w : workers_)
        delete w;
}

void VenueService::Start()
{
    // A second Start is ignored, so the workers and threads are made only once.
    if (started_)
        return;
    started_ = true;
    // Both counters start at the bus count and drop once per worker signal, and the service signal
    // fires at zero; with no buses neither signal fires, though FirstRoundDone is true at once.
    firstRoundsLeft_ = static_cast<int>(venue_.buses.size());
    runningBuses_ = firstRoundsLeft_;
    for (std::size_t b = 0; b < venue_.buses.size(); ++b) {
        auto *worker = new VenueBusWorker(venue_, static_cast<int>(b), options_);
        QThread *thread = QThread::create([worker] { worker->Run(); });
        thread->setObjectName(QStringLiteral("talvo-venue-bus-%1").arg(b + 1));
        // Run emits from the bus thread, so these connections are queued and every slot and lambda
        // below runs on the service's thread.
        worker->moveToThread(thread);
        connect(worker, &VenueBusWorker::amplifierChanged, this, &VenueService::takeState);
        connect(worker, &VenueBusWorker::actionResult, this, &VenueService::takeResult);
        connect(worker, &VenueBusWorker::actionDone, this, &VenueService::takeBusDone);
        connect(worker, &VenueBusWorker::busState, this, [this](int bus, const QString &problem) {
            busProblems_[static_cast<std::size_t>(bus)] = problem;
            emit busChanged(bus);
        });
        connect(worker, &VenueBusWorker::roundDone, this, &VenueService::statusRoundDone);
        connect(worker, &VenueBusWorker::firstRoundDone, this, [this](int) {
            if (--firstRoundsLeft_ == 0)
                emit firstRoundDone();
        });
        connect(worker, &VenueBusWorker::stopped, this, [this](int) {
            if (--runningBuses_ == 0)
                emit stopped();
        });
        workers_.push_back(worker);
        threads_.push_back(thread);
    }
    // The threads start only after every connection is made, so no early signal is lost.
    for (QThread *t : threads_)
        t->start();
}

void VenueService::Stop()
{
    for (VenueBusWorker *w : workers_)
        w->RequestStop();
}

void VenueService::takeState(int amplifier, const VenueAmplifierState &state)
{
    VenueAmplifierState &s = states_.at(static_cast<std::size_t>(amplifier));
    // Uses the defaulted ==, so amplifierChanged fires only when something in the state really
    // changed.
    if (s == state)
        return;
    s = state;
    emit amplifierChanged(amplifier);
}

int VenueService::Act(int zone, const VenueAction &action)
{
    std::vector<int> amplifiers;
    // A negative zone means every amplifier, in venue order; any other zone must be a valid index,
    // or at() throws.
    if (zone < 0) {
        for (std::size_t i = 0; i < venue_.amplifiers.size(); ++i)
            amplifiers.push_back(static_cast<int>(i));
    } else {
        amplifiers = venue_.zones.at(static_cast<std::size_t>(zone)).amplifiers;
    }
    return post(zone, -1, action, amplifiers);
}

int VenueService::ActOnAmplifier(int amplifier, const VenueAction &action)
{
    return post(-1, amplifier, action, {amplifier});
}

int VenueService::post(int zone, int amplifier, const VenueAction &action, const std::vector<int> &amplifiers)
{
    // Ids start at 1 and grow with each post, so a report is told apart by its id.
    const int id = nextAction_++;
    Running run;
    run.report.id = id;
    run.report.action = action;
    run.report.zone = zone;
    run.report.amplifier = amplifier;
    run.report.startedMs = Clock::nowMs();
    // Example: amplifiers {0, 2, 5} on buses 0, 1, 0 give perBus[0] = {0, 5} and perBus[1] = {2},
    // so busesLeft is 2 and each of those buses gets one Post.
    std::vector<std::vector<int>> perBus(venue_.buses.size());
    for (const int i : amplifiers)
        perBus[static_cast<std::size_t>(venue_.amplifiers[static_cast<std::size_t>(i)].bus)].push_back(i);
    for (const auto &list : perBus)
        run.busesLeft += list.empty() ? 0 : 1;
    actions_[id] = run;
    // With no amplifiers, or before Start, no worker will answer, so the report is queued instead;
    // like a worker's, it arrives after Act has returned the id.
    if (run.busesLeft == 0 || workers_.empty()) {
        // Nothing to do, or not started: reported at once, from the event loop as always.
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                auto it = actions_.find(id);
                if (it == actions_.end())
                    return;
                VenueActionReport report = it->second.report;
                // Its results stay empty, and the finish time is when the queued call runs.
                report.finishedMs = Clock::nowMs();
                actions_.erase(it);
                emit actionFinished(report);
            },
            Qt::QueuedConnection);
        return id;
    }
    for (std::size_t b = 0; b < perBus.size(); ++b) {
        if (!perBus[b].empty())
            workers_[b]->Post(id, action, perBus[b]);
    }
    return id;
}

void VenueService::takeResult(int actionId, const VenueActionResult &result)
{
    // Results for an id no longer or never kept here are dropped.
    auto it = actions_.find(actionId);
    if (it == actions_.end())
        return;
    it->second.report.results.push_back(result);
    emit actionResult(actionId, result);
}

void VenueService::takeBusDone(int actionId, int)
{
    auto it = actions_.find(actionId);
    // The report goes out only when the last bus involved says it is done: with busesLeft 2 the
    // first actionDone leaves 1 and returns.
    if (it == actions_.end() || --it->second.busesLeft > 0)
        return;
    VenueActionReport report = it->second.report;
    actions_.erase(it);
    // Buses finish in any order, so results are sorted by amplifier index, which is the venue's
    // order.
    std::sort(report.results.begin(), report.results.end(),
              [](const VenueActionResult &a, const VenueActionResult &b) { return a.amplifier < b.amplifier; });
    // The finish time is the latest result's, or the start time when there are none, not when the
    // last message arrived.
    report.finishedMs = report.startedMs;
    for (const VenueActionResult &r : report.results)
        report.finishedMs = std::max(report.finishedMs, r.finishedMs);
    emit actionFinished(report);
}

VenueActionReport VenueService::ActAndWait(int zone, const VenueAction &action)
{
    VenueActionReport out;
    bool done = false;
    QEventLoop loop;
    int id = -1;
    // Connected before Act so no report can slip past; id is already set when the report comes,
    // since reports come through the event loop.
    const QMetaObject::Connection c =
        connect(this, &VenueService::actionFinished, &loop, [&](const VenueActionReport &r) {
            if (r.id != id)
                return;
            out = r;
            done = true;
            loop.quit();
        });
    id = Act(zone, action);
    // The nested loop runs other events meanwhile and has no timeout.
    if (!done)
        loop.exec();
    disconnect(c);
    return out;
}

bool VenueService::WaitForFirstRound(double timeoutMs)
{
    if (FirstRoundDone())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const QMetaObject::Connection c = connect(this, &VenueService::firstRoundDone, &loop, &QEventLoop::quit);
    // The nominal timeout is converted to real ms, rounded up.
    timer.start(Clock::toRealCeilMs(timeoutMs));
    loop.exec();
    disconnect(c);
    // Checks the state itself, since the loop quits on either the timer or the signal.
    return FirstRoundDone();
}

QJsonObject VenueService::Json() const
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), venue_.name);
    QJsonArray buses;
    for (std::size_t b = 0; b < venue_.buses.size(); ++b) {
        QJsonObject bus;
        bus.insert(QStringLiteral("name"), venue_.buses[b].name);
        bus.insert(QStringLiteral("port"), venue_.buses[b].port);
        // A bus counts as up only once the service has started and while no problem is recorded
        // for it.
        bus.insert(QStringLiteral("up"), started_ && busProblems_[b].isEmpty());
        if (!busProblems_[b].isEmpty())
            bus.insert(QStringLiteral("problem"), busProblems_[b]);
        buses.append(bus);
    }
    o.insert(QStringLiteral("buses"), buses);
    QJsonArray zones;
    for (const VenueZone &z : venue_.zones) {
        QJsonObject zone;
        zone.insert(QStringLiteral("name"), z.name);
        zone.insert(QStringLiteral("slug"), z.slug);
        QJsonArray members;
        for (const int i : z.amplifiers)
            members.append(venue_.amplifiers[static_cast<std::size_t>(i)].name);
        zone.insert(QStringLiteral("amplifiers"), members);
        zones.append(zone);
    }
    o.insert(QStringLiteral("zones"), zones);
    QJsonArray amps;
    for (std::size_t i = 0; i < venue_.amplifiers.size(); ++i)
        amps.append(VenueAmplifierJson(venue_, static_cast<int>(i), states_[i]));
    o.insert(QStringLiteral("amplifiers"), amps);
    return o;
}

}  // namespace talvo

#include "moc_VenueService.cpp"
