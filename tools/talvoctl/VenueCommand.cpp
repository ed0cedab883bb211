// talvoctl venue: a building's amplifiers from its venue file. `serve` watches every bus until
// Ctrl+C or SIGTERM (optionally publishing to an MQTT broker); mute, unmute, recall and trim act
// on a zone directly on the buses, each bus at once; status reads every amplifier once.
// The venue file is checked whole first: one fault and nothing is sent.

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSocketNotifier>

#include "CliSupport.h"
#include "Commands.h"
#include "VenueServe.h"
#include "venue/VenueService.h"

namespace talvo::cli {

namespace {

// Prefix for every refusal and message of this command.
constexpr const char *kVenueName = "venue";

// Printed by HelpAsked. Note that RunVenueCommand lets only --json, --all, the serve options,
// --service and --key through, so every other spelling is refused by ParseCommandLine.
const char *const kVenueUsage =
    "usage: talvoctl venue serve VENUE.json [--listen [HOST:]PORT] [--mqtt HOST:PORT [--mqtt-prefix PREFIX]]\n"
    "                                       [--round-pause SECONDS]\n"
    "       talvoctl venue mute VENUE.json ZONE|--all\n"
    "       talvoctl venue unmute VENUE.json ZONE|--all\n"
    "       talvoctl venue recall VENUE.json ZONE|--all SLOT\n"
    "       talvoctl venue trim VENUE.json ZONE|--all DB\n"
    "       talvoctl venue status VENUE.json [--json]\n"
    "       talvoctl venue mute|unmute|recall|trim|status --service URL --key KEY ...\n"
    "\n"
    "VENUE.json names the buses, the amplifiers and their zones (docs/venue.md); it is checked\n"
    "whole first, and every fault is named with its place (exit 2, nothing sent).\n"
    "\n"
    "serve      connects and reads every amplifier, bus by bus at once, then watches each with\n"
    "           the status request in turn; prints a line per amplifier as it comes online or\n"
    "           goes offline. --listen serves the venue's page and JSON API (docs/remote-api.md;\n"
    "           loopback unless HOST says otherwise) and prints `Engineer page: URL`, `API key:\n"
    "           KEY` (the engineer's: everything), `Operator page: URL` and `Operator key: KEY`\n"
    "           (reads everything, acts on zones); each page address pairs one browser, once,\n"
    "           within 10 minutes. --mqtt publishes every amplifier's state to the\n"
    "           broker and takes commands from it (docs/venue.md; PREFIX defaults to talvo).\n"
    "           --round-pause: the pause between two status rounds of a bus (default 5 s;\n"
    "           each status request costs the service a little CPU, and an amplifier gone\n"
    "           shows offline within a round and its pause). Ctrl+C or SIGTERM\n"
    "           finishes the frame on the line, disconnects every amplifier and ends (exit 0).\n"
    "mute, unmute\n"
    "           every amplifier of ZONE (--all: of the venue) muted or unmuted: each channel's\n"
    "           gain frame, all buses at once; unmute reads each amplifier's gains first.\n"
    "recall     selects memory SLOT (1..20) on every amplifier of ZONE and says which program\n"
    "           each runs afterwards.\n"
    "trim       adds DB (-66..66, steps of 0.1) to each channel's gain (held to -60..+6 dB).\n"
    "status     connects and reads every amplifier once: online, program, firmware, mode,\n"
    "           gains; --json for scripts.\n"
    "\n"
    "--service URL --key KEY: the same against a running service's API (serve --listen),\n"
    "           in place of VENUE.json: `talvoctl venue mute --service http://127.0.0.1:8480\n"
    "           --key KEY Mains`; the operator's key does zones, the engineer's --all too.\n"
    "\n"
    "ZONE is a zone's name or its slug. One line per amplifier says what became of it. Exit 0\n"
    "when every amplifier did it, 1 when one did not (or a bus failed), 2 for bad arguments or\n"
    "a bad venue file (nothing sent).\n";

// Both ends of the socket pair, with -1 meaning no pair is open. It is global because the signal
// handler can reach no other state.
int g_venueSignalPipe[2] = {-1, -1};

// Only writes one byte to the write end. The QSocketNotifier on the read end then wakes the event
// loop, which does the real work outside the handler.
void OnVenueSignal(int)
{
    const char byte = 1;
    if (g_venueSignalPipe[1] >= 0)
        (void)!::write(g_venueSignalPipe[1], &byte, 1);
}

// Ctrl+C and SIGTERM reach the event loop through a socket pair: a handler may only write.
class VenueStopSignals {
public:
    // The pair is created first, and only if that succeeds are SIGINT and SIGTERM redirected, with
    // the previous actions saved for the destructor. SA_RESTART lets interrupted system calls
    // resume instead of failing.
    VenueStopSignals()
    {
        ok_ = ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_venueSignalPipe) == 0;
        if (!ok_)
            return;
        struct sigaction action {};
        action.sa_handler = OnVenueSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &oldInt_);
        ::sigaction(SIGTERM, &action, &oldTerm_);
    }
    // The saved actions are restored before the sockets are closed. The reset to -1 makes
    // OnVenueSignal write nothing afterwards.
    ~VenueStopSignals()
    {
        if (!ok_)
            return;
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        ::close(g_venueSignalPipe[0]);
        ::close(g_venueSignalPipe[1]);
        g_venueSignalPipe[0] = g_venueSignalPipe[1] = -1;
    }
    // When false, no handlers were installed. RunAction and RunStatus then run without a way to
    // interrupt them, while RunServe refuses to start.
    bool ok() const { return ok_; }
    // Watched by a QSocketNotifier; valid only while ok() is true and this object lives.
    int readEnd() const { return g_venueSignalPipe[0]; }

private:
    bool ok_ = false;
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

// Every fault the loader collected is printed with the path, so one run names them all. The result
// is returned as is, and callers refuse on nullopt before anything is sent.
std::optional<Venue> LoadVenue(const QString &path, QTextStream &err)
{
    QStringList faults;
    auto venue = LoadVenueFile(path, faults);
    if (!venue) {
        for (const QString &f : faults)
            err << "talvoctl venue: " << path << ": " << f << '\n';
    }
    return venue;
}

// Example: amplifier "Stage L" on bus "North" gives "Stage L (North " plus the address text and
// ")". Neither i nor a.bus is range-checked here.
QString AmplifierLabel(const Venue &venue, int i)
{
    const VenueAmplifier &a = venue.amplifiers[static_cast<std::size_t>(i)];
    return QStringLiteral("%1 (%2 %3)")
        .arg(a.name, venue.buses[static_cast<std::size_t>(a.bus)].name, a.address.text());
}

// Shared by status and serve. An offline amplifier gets "OFFLINE", with its problem in brackets if
// there is one. An online one gets program, quoted name, firmware, the mode once readOut, and the
// gains once gainsKnown.
QString StateLine(const Venue &venue, int i, const VenueAmplifierState &s)
{
    QString line = AmplifierLabel(venue, i) + QStringLiteral(": ");
    if (!s.online)
        return line + QStringLiteral("OFFLINE") +
               (s.problem.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(s.problem));
    line += QStringLiteral("ONLINE, program %1").arg(s.program);
    if (!s.programName.isEmpty())
        line += QStringLiteral(" \"%1\"").arg(s.programName);
    line += QStringLiteral(", firmware %1.%2").arg(s.firmwareMajor).arg(s.firmwareMinor);
    if (s.readOut)
        line += QStringLiteral(", %1").arg(VenueModeText(s.mode));
    if (s.gainsKnown) {
        // Positions are tenths of a dB, so -125 prints "-12.5 dB". A muted channel shows "muted"
        // and no level.
        const auto ch = [](const VenueChannel &c) {
            return c.muted ? QStringLiteral("muted")
                           : QString::number(c.position / 10.0, 'f', 1) + QStringLiteral(" dB");
        };
        line += QStringLiteral(", left %1, right %2").arg(ch(s.channels[0]), ch(s.channels[1]));
    } else if (!s.problem.isEmpty()) {
        line += QStringLiteral(" (%1)").arg(s.problem);
    }
    return line;
}

// Stops the service and waits (with the event loop) until every bus let its amplifiers go.
void StopService(VenueService &service)
{
    // Nothing to wait for when the service never started or has already stopped.
    if (!service.IsStarted() || service.IsStopped())
        return;
    QEventLoop loop;
    QObject::connect(&service, &VenueService::stopped, &loop, &QEventLoop::quit);
    service.Stop();
    // Covers a Stop that finishes at once: stopped would already have fired, and exec would then
    // wait for a signal that never comes.
    if (!service.IsStopped())
        loop.exec();
}

// Runs mute, unmute, recall or trim straight on the buses and prints one line per amplifier, then
// a summary. Exit 0 only when every amplifier did it.
int RunAction(const QStringList &positional, bool all, const QString &kind, QTextStream &out, QTextStream &err)
{
    // ACTION VENUE ZONE [VALUE], or ACTION VENUE --all [VALUE]
    const bool takesValue = kind == QLatin1String("recall") || kind == QLatin1String("trim");
    // --all is a flag, not a positional. Example: "mute V.json Mains" needs 3 (2+1+0), "recall
    // V.json --all 5" needs 3 (2+0+1), and "trim V.json Mains -3" needs 4.
    const qsizetype wanted = 2 + (all ? 0 : 1) + (takesValue ? 1 : 0);
    if (positional.size() != wanted) {
        return Refuse(err, kVenueName,
                      QStringLiteral("%1 takes VENUE.json, ZONE or --all%2 (see talvoctl venue --help)")
                          .arg(kind, takesValue ? (kind == QLatin1String("recall") ? QStringLiteral(" and SLOT")
                                                                                   : QStringLiteral(" and DB"))
                                                : QString()));
    }
    QString problem;
    // The value is parsed before the venue file is loaded, so a bad SLOT or DB is refused on its
    // own.
    const auto action = ParseVenueAction(kind, takesValue ? positional.last() : QString(), problem);
    if (!action)
        return Refuse(err, kVenueName, problem);
    const auto venue = LoadVenue(positional[1], err);
    if (!venue)
        return kExitRefused;
    // -1 stands for the whole venue, both in ActAndWait and in the summary line below.
    int zone = -1;
    if (!all) {
        // A negative index means no match. The refusal then lists every zone's name, or "none" for
        // a venue without zones.
        zone = venue->ZoneIndex(positional[2]);
        if (zone < 0) {
            QStringList names;
            for (const VenueZone &z : venue->zones)
                names << z.name;
            return Refuse(err, kVenueName,
                          QStringLiteral("no zone '%1' in %2 (zones: %3)")
                              .arg(positional[2], positional[1],
                                   names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "))));
        }
    }
    // Checked before any service is built, since the service and every wait below run on the Qt
    // event loop.
    if (!QCoreApplication::instance())
        return Refuse(err, kVenueName, QStringLiteral("needs an application object"));

    // Neither a read of every amplifier at start nor a watch; the service is started only to carry
    // out the one action.
    VenueBusOptions options;
    options.readAtStart = false;
    options.watch = false;
    VenueService service(*venue, options);
    // Ctrl+C during the action calls Stop instead of ending the process. Without a socket pair the
    // action runs with no such path.
    VenueStopSignals stopSignals;
    std::unique_ptr<QSocketNotifier> stop;
    if (stopSignals.ok()) {
        stop = std::make_unique<QSocketNotifier>(stopSignals.readEnd(), QSocketNotifier::Read);
        QObject::connect(stop.get(), &QSocketNotifier::activated, &service, [&service] { service.Stop(); });
    }
    // Only a bus with a problem prints a line; a busChanged without one just flushes.
    QObject::connect(&service, &VenueService::busChanged, &service, [&](int bus) {
        if (!service.busProblems()[static_cast<std::size_t>(bus)].isEmpty())
            err << "talvoctl venue: bus " << venue->buses[static_cast<std::size_t>(bus)].name << ": "
                << service.busProblems()[static_cast<std::size_t>(bus)] << '\n';
        err.flush();
    });
    service.Start();
    // Waits until the action is finished and returns the report. Every result in it is printed
    // below.
    const VenueActionReport report = service.ActAndWait(zone, *action);
    // The service is stopped, and waited for, before the results are printed.
    StopService(service);
    for (const VenueActionResult &r : report.results)
        out << AmplifierLabel(*venue, r.amplifier) << ": " << (r.done ? QString() : QStringLiteral("NOT DONE: "))
            << r.said << '\n';
    // Example: 3 of 4 done prints "... 3 of 4 amplifiers done", and since report.allDone() is then
    // false, the exit is kExitFailed.
    int done = 0;
    for (const VenueActionResult &r : report.results)
        done += r.done ? 1 : 0;
    out << QStringLiteral("%1 on %2: %3 of %4 amplifiers done")
               .arg(action->text(),
                    zone < 0 ? QStringLiteral("the whole venue")
                             : QStringLiteral("zone %1").arg(venue->zones[static_cast<std::size_t>(zone)].name))
               .arg(done)
               .arg(report.results.size())
        << '\n';
    out.flush();
    err.flush();
    return report.allDone() ? kExitOk : kExitFailed;
}

// One read round over every amplifier, then the states are printed. The exit is 1 when interrupted
// or when any amplifier is offline.
int RunStatus(const QStringList &positional, bool json, QTextStream &out, QTextStream &err)
{
    if (positional.size() != 2)
        return Refuse(err, kVenueName, QStringLiteral("status takes VENUE.json (see talvoctl venue --help)"));
    const auto venue = LoadVenue(positional[1], err);
    if (!venue)
        return kExitRefused;
    if (!QCoreApplication::instance())
        return Refuse(err, kVenueName, QStringLiteral("needs an application object"));
    VenueBusOptions options;
    // readAtStart is left untouched here, unlike in RunAction, and watch is off, so no rounds
    // follow the first.
    options.watch = false;
    VenueService service(*venue, options);
    VenueStopSignals stopSignals;
    std::unique_ptr<QSocketNotifier> stop;
    bool stopped = false;
    QEventLoop wait;
    if (stopSignals.ok()) {
        stop = std::make_unique<QSocketNotifier>(stopSignals.readEnd(), QSocketNotifier::Read);
        // Ctrl+C ends the wait early. The states read so far are still printed, and stopped turns
        // the exit into kExitFailed.
        QObject::connect(stop.get(), &QSocketNotifier::activated, &wait, [&] {
            stopped = true;
            wait.quit();
        });
    }
    QObject::connect(&service, &VenueService::firstRoundDone, &wait, &QEventLoop::quit);
    service.Start();
    // Checked after Start, so a round already finished does not leave exec waiting for a signal
    // that was already sent.
    if (!service.FirstRoundDone())
        wait.exec();
    StopService(service);
    if (json) {
        out << QJsonDocument(service.Json()).toJson(QJsonDocument::Indented);
    } else {
        // Bus problems come first, then one StateLine per amplifier in venue order.
        for (std::size_t b = 0; b < venue->buses.size(); ++b) {
            if (!service.busProblems()[b].isEmpty())
                out << "bus " << venue->buses[b].name << ": " << service.busProblems()[b] << '\n';
        }
        for (std::size_t i = 0; i < venue->amplifiers.size(); ++i)
            out << StateLine(*venue, static_cast<int>(i), service.state(static_cast<int>(i))) << '\n';
    }
    out.flush();
    if (stopped)
        return kExitFailed;
    // Any offline amplifier makes the exit kExitFailed, even though its line was printed like the
    // others.
    for (const VenueAmplifierState &s : service.states()) {
        if (!s.online)
            return kExitFailed;
    }
    return kExitOk;
}

// Runs until Ctrl+C or SIGTERM. The serve options are checked before the venue file, and the
// command refuses to start without the socket pair, since that pair is the only way to end its
// loop.
int RunServe(const QStringList &positional, const CommandLine &line, QTextStream &out, QTextStream &err)
{
    if (positional.size() != 2)
        return Refuse(err, kVenueName, QStringLiteral("serve takes VENUE.json (see talvoctl venue --help)"));
    VenueServeOptions serve;
    QString problem;
    if (!TakeVenueServeOptions(line, serve, problem))
        return Refuse(err, kVenueName, problem);
    const auto venue = LoadVenue(positional[1], err);
    if (!venue)
        return kExitRefused;
    if (!QCoreApplication::instance())
        return Refuse(err, kVenueName, QStringLiteral("needs an application object"));
    VenueStopSignals stopSignals;
    if (!stopSignals.ok()) {
        err << "talvoctl venue: cannot watch for Ctrl+C\n";
        return kExitFailed;
    }
    VenueBusOptions busOptions;
    busOptions.roundPauseMs = serve.roundPauseMs;
    VenueService service(*venue, busOptions);
    const auto say = [&](int i) {
        const VenueAmplifierState &s = service.state(i);
        out << StateLine(*venue, i, s) << '\n';
        out.flush();
    };
    // One pair per amplifier: whether a line was printed yet, and the online state that line
    // showed.
    std::vector<std::pair<bool, bool>> told(venue->amplifiers.size(), {false, false});  // told at all, online
    QObject::connect(&service, &VenueService::amplifierChanged, &service, [&](int i) {
        const VenueAmplifierState &s = service.state(i);
        auto &t = told[static_cast<std::size_t>(i)];
        // A line when it comes online (read) or goes offline, not for every status answer.
        const bool settled = s.online ? s.readOut : s.problem != QLatin1String("not reached yet");
        if (!settled || (t.first && t.second == s.online))
            return;
        t = {true, s.online};
        say(i);
    });
    // Unlike in RunAction, a bus whose problem cleared also prints a line, as "open".
    QObject::connect(&service, &VenueService::busChanged, &service, [&](int bus) {
        const QString &p = service.busProblems()[static_cast<std::size_t>(bus)];
        err << "talvoctl venue: bus " << venue->buses[static_cast<std::size_t>(bus)].name << ": "
            << (p.isEmpty() ? QStringLiteral("open") : p) << '\n';
        err.flush();
    });
    // Actions carried out while serving get the same summary line as RunAction, without the
    // per-amplifier lines.
    QObject::connect(&service, &VenueService::actionFinished, &service, [&](const VenueActionReport &r) {
        int done = 0;
        for (const VenueActionResult &x : r.results)
            done += x.done ? 1 : 0;
        out << QStringLiteral("%1 on %2: %3 of %4 amplifiers done")
                   .arg(r.action.text(),
                        r.zone < 0 ? QStringLiteral("the whole venue")
                                   : QStringLiteral("zone %1").arg(venue->zones[static_cast<std::size_t>(r.zone)].name))
                   .arg(done)
                   .arg(r.results.size())
            << '\n';
        out.flush();
    });
    out << QStringLiteral("Venue %1: %2 amplifiers on %3 buses")
               .arg(venue->name)
               .arg(venue->amplifiers.size())
               .arg(venue->buses.size())
        << '\n';
    out.flush();
    // The service starts before the extras. If they fail to start, the loop is skipped, everything
    // is stopped at once, and the exit is 1.
    service.Start();
    VenueServeRun extras(service, serve, out, err);
    bool failed = !extras.Start();
    if (!failed) {
        QEventLoop loop;
        // Only the signal pair ends this loop: the handler's byte fires the notifier, which quits
        // the loop.
        QSocketNotifier stop(stopSignals.readEnd(), QSocketNotifier::Read);
        QObject::connect(&stop, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The extras stop first, then the service waits for every bus to let go, and only then is
    // "stopped" printed. This path also runs when the extras failed.
    extras.Stop();
    StopService(service);
    out << "stopped\n";
    out.flush();
    err.flush();
    return failed ? kExitFailed : kExitOk;
}

// One request to a running service; the event loop runs while it is under way.
struct ServiceAnswer {
    // Set from the HTTP status attribute, which is 0 when no HTTP answer arrived.
    int status = 0;  // 0: no answer at all
    QString error;   // the transport's, when status is 0
    QJsonObject json;
};

// A new QNetworkAccessManager for each call. The key goes out as a bearer token, an empty body
// sends no payload, and a local event loop runs until the reply finishes.
ServiceAnswer AskService(const QString &base, const QString &key, const QByteArray &method, const QString &path,
                         const QJsonObject &body = QJsonObject())
{
    QNetworkAccessManager net;
    QNetworkRequest request(QUrl(base + path));
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // Zone actions are answered once every bus has done its part: seconds, not minutes.
    request.setTransferTimeout(10 * 60 * 1000);
    QNetworkReply *reply = net.sendCustomRequest(
        request, method, body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Skips exec when the reply already finished, since its finished signal would not come again.
    if (!reply->isFinished())
        loop.exec();
    ServiceAnswer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A body that is not a JSON object leaves json empty, so the lookups callers make return
    // defaults.
    a.json = QJsonDocument::fromJson(reply->readAll()).object();
    if (a.status == 0)
        a.error = reply->errorString();
    reply->deleteLater();
    return a;
}

// What a refusal or failure of the service means for the exit status: refused (nothing sent)
// for the 4xx answers, failed otherwise.
int ServiceFailure(const ServiceAnswer &a, const QString &base, QTextStream &err)
{
    // Example: 403 gives kExitRefused (2), 500 gives kExitFailed (1), and no answer at all gives
    // kExitFailed.
    if (a.status == 0) {
        err << "talvoctl venue: no answer from " << base << ": " << a.error << '\n';
        return kExitFailed;
    }
    err << "talvoctl venue: " << base << " answered " << a.status << ": "
        << a.json.value(QStringLiteral("error")).toString() << '\n';
    return a.status >= 400 && a.status < 500 ? kExitRefused : kExitFailed;
}

int RunAgainstService(const CommandLine &line, const QString &what, QTextStream &out, QTextStream &err)
{
    const QString base = line.value("--service")->endsWith(QLatin1Char('/')) ? line.value("--service")->chopped(1)
                                                                             : *line.value("--service");
    const QUrl url(base);
    // Only plain http with a non-empty host passes.
    if (!url.isValid() || (url.scheme() != QLatin1String("http")) || url.host().isEmpty())
        return Refuse(err, kVenueName, QStringLiteral("--service '%1' is not http://HOST:PORT").arg(base));
    const auto key = line.value("--key");
    if (!key || key->isEmpty())
        return Refuse(err, kVenueName,
                      QStringLiteral("--service needs --key KEY (the API or operator key serve printed)"));
    const QStringList &p = line.positional;
    // Here positional holds no VENUE.json, so status expects only the word itself.
    if (what == QLatin1String("status")) {
        if (p.size() != 1)
            return Refuse(err, kVenueName, QStringLiteral("status --service takes no VENUE.json"));
        const ServiceAnswer a = AskService(base, *key, "GET", QStringLiteral("/api/v1/venue"));
        if (a.status != 200)
            return ServiceFailure(a, base, err);
        if (line.flag("--json")) {
            out << QJsonDocument(a.json).toJson(QJsonDocument::Indented);
        } else {
            // Each line is built from the API's fields; a missing field comes out as an empty
            // string, 0 or false.
            for (const QJsonValue &v : a.json.value(QStringLiteral("amplifiers")).toArray()) {
                const QJsonObject o = v.toObject();
                out << o["name"].toString() << " (" << o["bus"].toString() << ' ' << o["id"].toString() << "): "
                    << (o["online"].toBool() ? QStringLiteral("ONLINE, program %1%2")
                                                   .arg(o["program"].toInt())
                                                   .arg(o["muted"].toBool() ? QStringLiteral(", muted") : QString())
                                             : QStringLiteral("OFFLINE (%1)").arg(o["problem"].toString()))
                    << '\n';
            }
        }
        out.flush();
        return kExitOk;
    }
    const bool all = line.flag("--all");
    const bool takesValue = what == QLatin1String("recall") || what == QLatin1String("trim");
    // Example: "recall Mains 5" gives 3 positionals (1+1+1), and "mute --all" gives 1.
    if (p.size() != 1 + (all ? 0 : 1) + (takesValue ? 1 : 0))
        return Refuse(err, kVenueName,
                      QStringLiteral("%1 --service takes ZONE or --all%2")
                          .arg(what, takesValue ? QStringLiteral(" and a value") : QString()));
    QString problem;
    const auto action = ParseVenueAction(what, takesValue ? p.last() : QString(), problem);
    if (!action)
        return Refuse(err, kVenueName, problem);
    QString path;
    QJsonObject body;
    // Against a service, --all is sent only as the venue-wide mute; any other --all action is
    // refused before a request.
    if (all) {
        if (action->kind != VenueActionKind::Mute)
            return Refuse(err, kVenueName, QStringLiteral("--all against a service is for mute"));
        path = QStringLiteral("/api/v1/venue/mute");
    } else {
        // The zone is percent-encoded so it stays one path segment: "Main Hall" becomes
        // "Main%20Hall". The action word is the last segment.
        path = QStringLiteral("/api/v1/zones/%1/%2").arg(QString::fromLatin1(QUrl::toPercentEncoding(p[1])), what);
        if (action->kind == VenueActionKind::Recall)
            body.insert(QStringLiteral("slot"), action->slot);
        if (action->kind == VenueActionKind::Trim)
            body.insert(QStringLiteral("db"), action->trimDb);
    }
    const ServiceAnswer a = AskService(base, *key, "POST", path, body);
    if (a.status != 200)
        return ServiceFailure(a, base, err);
    int done = 0;
    const QJsonArray results = a.json.value(QStringLiteral("results")).toArray();
    for (const QJsonValue &v : results) {
        const QJsonObject r = v.toObject();
        done += r["done"].toBool() ? 1 : 0;
        out << r["amplifier"].toString() << ": " << (r["done"].toBool() ? QString() : QStringLiteral("NOT DONE: "))
            << r["said"].toString() << '\n';
    }
    out << QStringLiteral("%1 on %2: %3 of %4 amplifiers done")
               .arg(action->text(),
                    all ? QStringLiteral("the whole venue") : QStringLiteral("zone %1").arg(a.json["zone"].toString()))
               .arg(done)
               .arg(results.size())
        << '\n';
    out.flush();
    // The exit follows the service's overall "done" field, not the count just printed.
    return a.json.value(QStringLiteral("done")).toBool() ? kExitOk : kExitFailed;
}

}  // namespace

// Checks run in order: parse, a subcommand present, serve-only options, --json, --key without
// --service, then --service routing. Every refusal comes before any port or request.
int RunVenueCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (HelpAsked(args, out, kVenueUsage))
        return kExitOk;
    QString problem;
    const std::optional<CommandLine> line = ParseCommandLine(
        args,
        {{"--listen", "--mqtt", "--mqtt-prefix", "--round-pause", "--service", "--key"}, {"--json", "--all"}, true},
        problem);
    if (!line)
        return Refuse(err, kVenueName, problem + QStringLiteral(" (see talvoctl venue --help)"));
    if (line->positional.isEmpty())
        return Refuse(
            err, kVenueName,
            QStringLiteral(
                "missing what to do: serve, mute, unmute, recall, trim or status (see talvoctl venue --help)"));
    const QString what = line->positional.first();
    // A value given for any of these counts, even an empty one.
    const bool serveOnly = line->value("--listen") || line->value("--mqtt") || line->value("--mqtt-prefix") ||
                           line->value("--round-pause");
    if (what != QLatin1String("serve") && serveOnly)
        return Refuse(err, kVenueName,
                      QStringLiteral("--listen, --mqtt, --mqtt-prefix and --round-pause are for serve"));
    if (what != QLatin1String("status") && line->flag("--json"))
        return Refuse(err, kVenueName, QStringLiteral("--json is for status"));
    if (line->value("--key") && !line->value("--service"))
        return Refuse(err, kVenueName, QStringLiteral("--key goes with --service URL"));
    // With --service, no venue file is read, and the word chooses an API call.
    if (line->value("--service")) {
        if (what == QLatin1String("serve"))
            return Refuse(err, kVenueName, QStringLiteral("--service is for the actions and status, not serve"));
        if (what != QLatin1String("status") && what != QLatin1String("mute") && what != QLatin1String("unmute") &&
            what != QLatin1String("recall") && what != QLatin1String("trim"))
            return Refuse(err, kVenueName,
                          QStringLiteral("unknown action '%1' (mute, unmute, recall, trim, status)").arg(what));
        if (!QCoreApplication::instance())
            return Refuse(err, kVenueName, QStringLiteral("needs an application object"));
        return RunAgainstService(*line, what, out, err);
    }
    // Without --service, serve and status are sent on first, and the four zone actions follow.
    if (what == QLatin1String("serve"))
        return RunServe(line->positional, *line, out, err);
    if (what == QLatin1String("status"))
        return RunStatus(line->positional, line->flag("--json"), out, err);
    if (line->flag("--all") && (what == QLatin1String("status") || what == QLatin1String("serve")))
        return Refuse(err, kVenueName, QStringLiteral("--all is for mute, unmute, recall and trim"));
    // --all is passed on as a flag, and RunAction uses it to work out how many positionals it
    // expects.
    if (what == QLatin1String("mute") || what == QLatin1String("unmute") || what == QLatin1String("recall") ||
        what == QLatin1String("trim"))
        return RunAction(line->positional, line->flag("--all"), what, out, err);
    return Refuse(err, kVenueName,
                  QStringLiteral("unknown action '%1' (serve, mute, unmute, recall, trim, status)").arg(what));
}

}  // namespace talvo::cli
