/*
 * Runs a checked fleet plan on a FleetRunner and reports the outcome. RunFleet connects the
 * runner's progress, bus-failure and per-amplifier signals to status lines and a progress bar on
 * stderr, then calls RunToEnd. Afterwards it prints either a text table with a counts line or one
 * JSON document on stdout, lists every amplifier not done on stderr, and returns the exit status.
 * While RunFleet runs, a StopSignal turns SIGINT and SIGTERM into a stop request through a pipe
 * watched from the event loop. TakeAllPorts, WantsFleet and FleetPlanFrom turn the arguments into
 * that plan, and they must finish before RunFleet is called.
 */
#include "FleetCli.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include "CliSupport.h"
#include "Commands.h"

namespace talvo::cli {

namespace {

// The bar has this many cells, and the runner's Progress() fraction is scaled by it: a progress of
// 0.5 gives 15 '#' and 15 '.'.
constexpr int kBarWidth = 30;

// Ctrl+C for the length of a fleet run: the handler only writes a byte into a pipe, and the
// main thread's event loop hears it and asks the runner to stop. Whatever ends the process
// meanwhile, the signal does not: the frames on the line finish, each link disconnects, and the
// summary is printed.
int g_stopPipe[2] = {-1, -1};

// Only write(2) is called here because it is async-signal-safe. errno is saved and restored so the
// interrupted code sees its own value. The pipe is nonblocking, so a full pipe makes the write
// fail instead of hanging, and one pending byte is already enough to wake the loop.
void OnStopSignal(int)
{
    const int saved = errno;
    if (g_stopPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &byte, 1);
    }
    errno = saved;
}

// Owns the stop pipe, its notifier and the replaced SIGINT and SIGTERM actions for one scope. The
// pipe ends are the global g_stopPipe, so only one instance may exist at a time. The destructor
// restores the old handlers first, so no new handler call can write while the notifier and the
// pipe are torn down.
class StopSignal {
public:
    explicit StopSignal(std::function<void()> onStop)
    {
        // If the pipe cannot be made, no notifier or handler is installed and installed_ stays
        // false, so Ctrl+C keeps its usual effect.
        if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            g_stopPipe[0] = g_stopPipe[1] = -1;
            return;
        }
        // The notifier watches the read end, so onStop runs on the main thread from the event loop
        // and not inside the signal handler.
        notifier_ = std::make_unique<QSocketNotifier>(g_stopPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [onStop = std::move(onStop)] {
            char bytes[16];
            // This drains every pending byte until the nonblocking read fails, so several quick
            // presses lead to a single onStop call and the notifier does not fire again for the
            // same bytes.
            while (::read(g_stopPipe[0], bytes, sizeof bytes) > 0) {}
            onStop();
        });
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
        // EINTR in the middle of a run.
        sa.sa_flags = SA_RESTART;
        // The previous actions are kept so the destructor can put them back.
        sigaction(SIGINT, &sa, &oldInt_);
        sigaction(SIGTERM, &sa, &oldTerm_);
        installed_ = true;
    }
    ~StopSignal()
    {
        if (installed_) {
            sigaction(SIGINT, &oldInt_, nullptr);
            sigaction(SIGTERM, &oldTerm_, nullptr);
        }
        // The notifier is destroyed before its descriptor is closed.
        notifier_.reset();
        for (int &fd : g_stopPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    StopSignal(const StopSignal &) = delete;
    StopSignal &operator=(const StopSignal &) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    bool installed_ = false;
};

// This is true only when the stream writes to a QFile whose descriptor is a terminal. Strings,
// buffers and pipes get no bar and no erase sequences.
bool IsTerminal(QTextStream &stream)
{
    const auto *file = qobject_cast<QFile *>(stream.device());
    return file && file->handle() >= 0 && ::isatty(file->handle());
}

// Names an amplifier in the closing "not done" line, as "ID <amplifier text> on <port>".
QString Where(const FleetResult &r)
{
    return QStringLiteral("ID %1 on %2").arg(r.amplifier.text(), r.port);
}

// What the summary's last column says: what was done, then why it is not done.
QString Account(const FleetResult &r)
{
    // Either part may be empty. With both present they are joined with "; ", and with neither the
    // column is left blank.
    if (r.problem.isEmpty())
        return r.done;
    if (r.done.isEmpty())
        return r.problem;
    return r.done + QStringLiteral("; ") + r.problem;
}

QString Padded(const QString &text, int width)
{
    return text.leftJustified(width, QLatin1Char(' '));
}

// The bus column is as wide as the longest port, but at least 3, the width of "bus". The other
// columns have fixed widths. leftJustified pads but never truncates, so a longer value pushes the
// later columns to the right.
void PrintTable(const std::vector<FleetResult> &results, QTextStream &out)
{
    int busWidth = 3;
    for (const FleetResult &r : results)
        busWidth = std::max(busWidth, static_cast<int>(r.port.size()));
    out << Padded(QStringLiteral("bus"), busWidth) << "  " << Padded(QStringLiteral("ID"), 7) << "  "
        << Padded(QStringLiteral("result"), 9) << "  " << QStringLiteral("seconds").rightJustified(7)
        << "  what was done\n";
    // A NotDone row shows "-" instead of a time.
    for (const FleetResult &r : results) {
        out << Padded(r.port, busWidth) << "  " << Padded(r.amplifier.text(), 7) << "  "
            << Padded(FleetStatusText(r.status), 9) << "  "
            << (r.status == FleetStatus::NotDone ? QStringLiteral("-") : QString::number(r.seconds, 'f', 1))
                   .rightJustified(7)
            << "  " << Account(r) << '\n';
    }
}

// Statuses are listed in a fixed order. A zero count is left out except for Done. One result gives
// "1 amplifier: 1 <done text>", and three give "3 amplifiers: ..." with the plural s.
QString Counts(const std::vector<FleetResult> &results)
{
    QStringList parts;
    for (FleetStatus s :
         {FleetStatus::Done, FleetStatus::NoAnswer, FleetStatus::Failed, FleetStatus::Stopped, FleetStatus::NotDone}) {
        const auto n =
            std::count_if(results.begin(), results.end(), [s](const FleetResult &r) { return r.status == s; });
        if (n > 0 || s == FleetStatus::Done)
            parts << QStringLiteral("%1 %2").arg(n).arg(FleetStatusText(s));
    }
    return QStringLiteral("%1 amplifier%2: %3")
        .arg(results.size())
        .arg(results.size() == 1 ? QString() : QStringLiteral("s"))
        .arg(parts.join(QStringLiteral(", ")));
}

// The work's details come first, so the fixed keys inserted after them replace any detail of the
// same name. A missing sub becomes JSON null. Seconds are rounded to one decimal: 2.34 × 10 =
// 23.4, which rounds to 23 and gives 2.3.
QJsonObject ResultJson(const FleetResult &r)
{
    QJsonObject o = r.details;
    o.insert(QStringLiteral("bus"), r.port);
    o.insert(QStringLiteral("id"), r.amplifier.id);
    o.insert(QStringLiteral("sub"), r.amplifier.sub ? QJsonValue(*r.amplifier.sub) : QJsonValue());
    o.insert(QStringLiteral("result"), FleetStatusText(r.status));
    o.insert(QStringLiteral("done"), r.done);
    o.insert(QStringLiteral("problem"), r.problem);
    o.insert(QStringLiteral("seconds"), std::round(r.seconds * 10) / 10);
    return o;
}

}  // namespace

// Every --port value is taken in order, and all other arguments go to rest in order. rest is
// cleared on entry, but problem is only set and never cleared. At the first malformed --port the
// result is an empty list and rest holds only what came before it.
QStringList TakeAllPorts(const QStringList &args, QStringList &rest, QString &problem)
{
    QStringList ports;
    rest.clear();
    for (qsizetype i = 0; i < args.size(); ++i) {
        std::optional<QString> value;
        QString why;
        if (TakeOption(args, i, QStringLiteral("--port"), value, why)) {
            if (!why.isEmpty()) {
                problem = why;
                return {};
            }
            ports << *value;
            continue;
        }
        rest << args[i];
    }
    return ports;
}

// The fleet form is chosen by any of three signs: more than one --port, a port written as
// PORT=LIST, or an --id whose value looks like a list.
bool WantsFleet(const QStringList &args)
{
    QStringList rest;
    QString problem;
    const QStringList ports = TakeAllPorts(args, rest, problem);
    if (!problem.isEmpty())
        return false;  // the single command says what is wrong, as it always did
    if (ports.size() > 1)
        return true;
    for (const QString &port : ports) {
        if (port.contains(QLatin1Char('=')))
            return true;
    }
    for (qsizetype i = 0; i < rest.size(); ++i) {
        std::optional<QString> id;
        QString why;
        if (TakeOption(rest, i, QStringLiteral("--id"), id, why) && id && LooksLikeIdList(*id))
            return true;
    }
    return false;
}

// The first failing check sets problem and returns nothing, so no partial plan is ever returned. A
// common --id list is parsed once, before any port is looked at, and the mute flag is copied into
// the plan unchanged.
std::optional<FleetPlan> FleetPlanFrom(const QStringList &ports, const std::optional<QString> &idText,
                                       const std::optional<QString> &subText, bool mute, QString &problem)
{
    if (ports.isEmpty()) {
        problem = QStringLiteral("missing --port COMn, a device path or tcp://HOST:PORT");
        return std::nullopt;
    }
    if (subText) {
        problem = QStringLiteral("--sub goes with a single --id; in a list write ID.SUB (5.2)");
        return std::nullopt;
    }
    // common stays empty when no --id was given, so each port must then carry its own list.
    std::optional<std::vector<FleetAddress>> common;
    if (idText) {
        QString why;
        common = ParseIdList(*idText, &why);
        if (!common) {
            problem = QStringLiteral("--id '%1': %2").arg(*idText, why);
            return std::nullopt;
        }
    }
    FleetPlan plan;
    plan.mute = mute;
    QStringList seen;
    for (const QString &text : ports) {
        QString why;
        const std::optional<FleetPortSpec> spec = ParsePortSpec(text, &why);
        if (!spec) {
            problem = why;
            return std::nullopt;
        }
        if (!ResolveFleetPort(spec->port, &why)) {
            problem = why;
            return std::nullopt;
        }
        // Two names of one line would run as two buses, each taking the other's answers.
        seen << spec->port;
        // The check runs over every port seen so far after each one is added, so a duplicate is
        // reported at its second occurrence.
        if (const QString same = SameLineTwice(seen); !same.isEmpty()) {
            problem = same;
            return std::nullopt;
        }
        FleetBus bus;
        bus.port = spec->port;
        // A list written on the port wins over the common --id. For example, --id L --port A
        // --port B=M gives bus A the list L and bus B the list M.
        if (spec->ids) {
            bus.amplifiers = *spec->ids;
        } else if (common) {
            bus.amplifiers = *common;
        } else {
            problem = QStringLiteral("missing --id LIST for --port %1 (or give it as %1=LIST)").arg(spec->port);
            return std::nullopt;
        }
        plan.buses.push_back(bus);
    }
    return plan;
}

// Status lines and the bar go to err, and the results go to out. The exit status is kExitOk only
// when every result is Done and no bus reported a problem.
int RunFleet(FleetRunner &runner, const char *command, const QString &label, bool json, QTextStream &out,
             QTextStream &err, const FleetTable &table)
{
    const bool bar = IsTerminal(err);
    bool stopping = false;
    // The stopping flag lets the explanation print only on the first press, while every press
    // calls RequestStop again.
    StopSignal signal([&] {
        if (!stopping) {
            // "\r\033[K" returns to the start of the line and erases it, which clears the bar
            // before a full line is written. The same sequence is used wherever the bar is on
            // screen.
            if (bar)
                err << "\r\033[K";
            err << "talvoctl " << command
                << ": stopping: the frames on the line finish, then each amplifier is disconnected\n";
            err.flush();
        }
        stopping = true;
        runner.RequestStop();
    });

    const auto drawBar = [&] {
        if (!bar)
            return;
        // The bar moves with every step a work reports (a backup's slots), the count with
        // every amplifier finished.
        const int filled = static_cast<int>(kBarWidth * runner.Progress());
        err << "\r[" << QString(filled, QLatin1Char('#')) << QString(kBarWidth - filled, QLatin1Char('.')) << "] "
            << runner.Finished() << '/' << runner.Planned();
        err.flush();
    };
    QObject::connect(&runner, &FleetRunner::progressChanged, [&] { drawBar(); });
    // The bus index picks the port name from the runner's plan. The bar is redrawn after the
    // message so it stays on the last line.
    QObject::connect(&runner, &FleetRunner::busFailed, [&](int bus, const QString &problem) {
        if (bar)
            err << "\r\033[K";
        err << "talvoctl " << command << ": " << runner.plan().buses[static_cast<std::size_t>(bus)].port << ": "
            << problem << '\n';
        err.flush();
        drawBar();
    });
    // Each line reads "[finished/planned] PORT ID X: status", then the account unless it only
    // repeats the status, then the time unless the amplifier was NotDone.
    QObject::connect(&runner, &FleetRunner::amplifierFinished, [&](const FleetResult &r) {
        if (bar)
            err << "\r\033[K";
        err << '[' << runner.Finished() << '/' << runner.Planned() << "] " << r.port << " ID " << r.amplifier.text()
            << ": " << FleetStatusText(r.status);
        const QString account = Account(r);
        if (!account.isEmpty() && account != FleetStatusText(r.status))
            err << ": " << account;
        if (r.status != FleetStatus::NotDone)
            err << QStringLiteral(" (%1 s)").arg(r.seconds, 0, 'f', 1);
        err << '\n';
        err.flush();
        drawBar();
    });

    // The progress lines and stop messages above are all written during this call.
    runner.RunToEnd();
    if (bar)
        err << "\r\033[K";

    const std::vector<FleetResult> results = runner.Results();
    if (json) {
        QJsonArray amplifiers;
        for (const FleetResult &r : results)
            amplifiers.append(ResultJson(r));
        QJsonArray buses;
        for (std::size_t i = 0; i < runner.plan().buses.size(); ++i) {
            QJsonObject b{{QStringLiteral("port"), runner.plan().buses[i].port}};
            // Bus problems are indexed like the plan's buses, and a bus gets a "problem" key only
            // when its text is not empty.
            if (!runner.BusProblems()[i].isEmpty())
                b.insert(QStringLiteral("problem"), runner.BusProblems()[i]);
            buses.append(b);
        }
        QJsonObject counts;
        // Unlike the text counts line, the JSON counts hold every status, including zeros.
        for (FleetStatus s : {FleetStatus::Done, FleetStatus::NoAnswer, FleetStatus::Failed, FleetStatus::Stopped,
                              FleetStatus::NotDone}) {
            counts.insert(FleetStatusText(s),
                          static_cast<int>(std::count_if(results.begin(), results.end(),
                                                         [s](const FleetResult &r) { return r.status == s; })));
        }
        out << QJsonDocument(QJsonObject{{QStringLiteral("command"), label},
                                         {QStringLiteral("stopped"), runner.StopRequested()},
                                         {QStringLiteral("buses"), buses},
                                         {QStringLiteral("amplifiers"), amplifiers},
                                         {QStringLiteral("counts"), counts}})
                   .toJson(QJsonDocument::Indented);
    } else {
        // A command may pass its own table, as inventory does, to replace the default columns. The
        // counts line follows in either case.
        if (table)
            table(results, out);
        else
            PrintTable(results, out);
        out << Counts(results) << '\n';
    }
    out.flush();

    // The not-done list goes to stderr in both text and JSON mode, so stdout keeps only the
    // summary.
    QStringList notDone;
    for (const FleetResult &r : results) {
        if (r.status != FleetStatus::Done)
            notDone << QStringLiteral("%1 (%2)").arg(Where(r), FleetStatusText(r.status));
    }
    bool busFailed = false;
    for (const QString &p : runner.BusProblems())
        busFailed = busFailed || !p.isEmpty();
    if (!notDone.isEmpty())
        err << "talvoctl " << command << ": not done: " << notDone.join(QStringLiteral(", ")) << '\n';
    err.flush();
    return notDone.isEmpty() && !busFailed ? kExitOk : kExitFailed;
}

}  // namespace talvo::cli
