// The venue service on a venue of 4 buses of 8 amplifiers each, every bus a talvo-ampsim process
// on a pseudo-terminal (so that the CPU measured is the service's own), at real time.
//
// Reported:
//  - status_round_ms: one bus's full status round (8 status requests and their answers), the
//    mean over the four buses' rounds while watching back to back;
//  - all_mute_ms: All mute on the 32 amplifiers (two gain frames each), buses in parallel, from
//    the action to the last amplifier's result;
//  - one_bus_mute_ms: the same 8 amplifiers' frames on one bus alone (a venue of one bus);
//  - wire_minimum_ms: what the wire allows one bus: 16 gain frames of 15 bytes (3 data bytes)
//    at 6 ms a byte, each followed by its 150 ms pacing;
//  - all_mute_ratio: all_mute_ms / one_bus_mute_ms (goal at most 1.1);
//  - watch_cpu_percent: the service's CPU time over a watch of `kWatchSeconds` (5 s between
//    rounds, the service's default) as a share of one core (goal under 0.5 %);
//  - watch_cpu_percent_1s_pause: the same with 1 s between rounds (`--round-pause 1`). A status
//    request costs the same whatever the pause (13 bytes written 6 ms apart, the answer read),
//    so the CPU follows the number of requests per second.

#include <sys/resource.h>

#include <memory>

#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "AmpSimProcess.h"
#include "QtBenchmarkMain.h"
#include "SimBusBench.h"
#include "link/Clock.h"
#include "venue/VenueService.h"

namespace talvo::bench {
namespace {

constexpr int kBuses = 4;
constexpr int kPerBus = 8;
constexpr int kWatchSeconds = 41;  // six rounds of a bus at the default pause

// The amplifiers of one bus, IDs 1..kPerBus.
QStringList BusOfAmplifiers()
{
    QStringList args;
    for (int id = 1; id <= kPerBus; ++id)
        args << QStringLiteral("--amp") << QString::number(id);
    return args;
}

Venue MakeVenue(const std::vector<std::unique_ptr<AmpSimProcess>> &sims)
{
    QString buses;
    QString amps;
    for (std::size_t b = 0; b < sims.size(); ++b) {
        buses += QStringLiteral("%1\"bus%2\": \"%3\"").arg(b ? "," : "").arg(b).arg(sims[b]->device());
        for (int id = 1; id <= kPerBus; ++id)
            amps += QStringLiteral("%1{\"name\": \"Amp %2-%3\", \"bus\": \"bus%2\", \"id\": %3, \"zones\": [\"Hall\"]}")
                        .arg(amps.isEmpty() ? "" : ",")
                        .arg(b)
                        .arg(id);
    }
    QStringList faults;
    return ParseVenue(
               QStringLiteral("{\"name\": \"Bench\", \"buses\": {%1}, \"amplifiers\": [%2]}").arg(buses, amps).toUtf8(),
               faults)
        .value_or(Venue());
}

double ProcessCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void Pump(double ms)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

double AllMuteMs(VenueService &service, bool *allDone)
{
    const VenueActionReport report = service.ActAndWait(-1, {VenueActionKind::Mute});
    *allDone = report.allDone() &&
               static_cast<int>(report.results.size()) == static_cast<int>(service.venue().amplifiers.size());
    return report.finishedMs - report.startedMs;
}

void BM_VenueFourBusesOfEight(benchmark::State &state)
{
    Clock::setSpeed(1.0);
    double roundMs = 0;
    double allMuteMs = 0;
    double oneBusMs = 0;
    double cpuPercent = 0;
    bool ok = true;
    for (auto _ : state) {
        std::vector<std::unique_ptr<AmpSimProcess>> sims;
        for (int b = 0; b < kBuses; ++b)
            sims.push_back(std::make_unique<AmpSimProcess>(BusOfAmplifiers()));
        {
            // One bus alone: the least time its amplifiers' mute takes.
            std::vector<std::unique_ptr<AmpSimProcess>> one;
            one.push_back(std::make_unique<AmpSimProcess>(BusOfAmplifiers()));
            VenueBusOptions direct;
            direct.roundPauseMs = 3600 * 1000;
            VenueService service(MakeVenue(one), direct);
            service.Start();
            ok = ok && service.WaitForFirstRound(120000);
            bool done = false;
            oneBusMs = AllMuteMs(service, &done);
            ok = ok && done;
        }
        VenueBusOptions watching;
        watching.roundPauseMs = 0;  // rounds back to back: their length
        VenueService service(MakeVenue(sims), watching);
        service.Start();
        ok = ok && service.WaitForFirstRound(120000);
        std::vector<double> rounds;
        QEventLoop wait;
        QObject::connect(&service, &VenueService::statusRoundDone, &wait, [&](int, double ms) {
            rounds.push_back(ms);
            if (rounds.size() >= 2 * kBuses)
                wait.quit();
        });
        wait.exec();
        double sum = 0;
        for (double r : rounds)
            sum += r;
        roundMs = sum / static_cast<double>(rounds.size());
        bool done = false;
        allMuteMs = AllMuteMs(service, &done);
        ok = ok && done;
        service.Stop();
    }
    const auto watchCpu = [&](double pauseMs) {
        std::vector<std::unique_ptr<AmpSimProcess>> sims;
        for (int b = 0; b < kBuses; ++b)
            sims.push_back(std::make_unique<AmpSimProcess>(BusOfAmplifiers()));
        VenueBusOptions options;
        options.roundPauseMs = pauseMs;
        VenueService service(MakeVenue(sims), options);
        service.Start();
        ok = ok && service.WaitForFirstRound(120000);
        const double cpu0 = ProcessCpuMs();
        const auto t0 = Steady::now();
        Pump(kWatchSeconds * 1000.0);
        const double percent = 100.0 * (ProcessCpuMs() - cpu0) / MsSince(t0);
        for (int i = 0; i < static_cast<int>(service.venue().amplifiers.size()); ++i)
            ok = ok && service.state(i).online;
        return percent;
    };
    // Watching as the service does by default, the CPU it takes; then with rounds a second apart.
    cpuPercent = watchCpu(kVenueRoundPauseMs);
    const double cpuPercentFast = watchCpu(1000);
    const double wire = 2 * kPerBus * (15 * 6.0 + 150);
    state.counters["status_round_ms"] = roundMs;
    state.counters["all_mute_ms"] = allMuteMs;
    state.counters["one_bus_mute_ms"] = oneBusMs;
    state.counters["wire_minimum_ms"] = wire;
    state.counters["all_mute_ratio"] = oneBusMs > 0 ? allMuteMs / oneBusMs : 0;
    state.counters["all_mute_vs_wire"] = allMuteMs / wire;
    state.counters["watch_cpu_percent"] = cpuPercent;
    state.counters["watch_cpu_percent_1s_pause"] = cpuPercentFast;
    if (!ok)
        state.SkipWithError("an amplifier was not read, muted or watched");
}

BENCHMARK(BM_VenueFourBusesOfEight)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace talvo::bench

TALVO_QT_BENCHMARK_MAIN()
