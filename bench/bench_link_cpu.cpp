// The CPU the link runtime spends per status request, as the venue service sends them: the
// request (13 bytes, 6 ms apart, 150 ms of pacing) and the wait for its answer, one after the
// other. The amplifier is talvo-ampsim in a process of its own, so that only the program's
// work counts.
//
// Reported: cpu_ms_per_frame (this process's CPU over the frames, per frame), the wall time
// per frame, sleeps_per_frame (the times a thread of the process slept and was woken: a
// figure load does not move, unlike the CPU time, which a busy machine inflates) and
// io_wakeups_per_frame (the I/O thread's timers, bytes and errors). The count of frames is TALVO_BENCH_FRAMES (default 40).
//
// A busy machine moves CPU times; instruction counts it does not. Run under callgrind with
// instrumentation off at the start, and only the frames are counted (the start of the
// simulator and the open of the port are left out):
//   valgrind --tool=callgrind --instr-atstart=no bench/bench_link_cpu
// and divide the total of the dump by the frame count.

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "AmpSimProcess.h"
#include "QtBenchmarkMain.h"

#include "link/Clock.h"
#include "link/Link.h"
#include "link/SerialIo.h"
#include "link/Transfers.h"

namespace {

using namespace talvo;

double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Times a thread of this process went to sleep and was woken again: what a waiting I/O path
// costs beyond its instructions (on a virtual machine each one costs tens of microseconds).
long Sleeps()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

int FrameCount()
{
    const int n = qEnvironmentVariableIntValue("TALVO_BENCH_FRAMES");
    return n > 0 ? n : 40;
}

void BM_Cpu_StatusRequests(benchmark::State &bench)
{
    const int frames = FrameCount();
    for (auto _ : bench) {
        const talvo::bench::AmpSimProcess sim;
        if (sim.device().isEmpty()) {
            bench.SkipWithError("talvo-ampsim did not start");
            return;
        }

        LinkState state;
        Link link(state);
        link.SetDeviceOverride(sim.device());
        if (!link.OpenPort()) {
            bench.SkipWithError("cannot open the simulator's terminal");
            return;
        }
        state.sendEnabled.store(1);
        state.linkActive = kYes;
        state.outFrame.address = 1;

        int answered = 0;
        CALLGRIND_START_INSTRUMENTATION;
        const long sleepsBefore = Sleeps();
        const long wakeUpsBefore = SerialIo::WakeUps();
        const double cpuBefore = CpuMs();
        const double wallBefore = Clock::nowMs();
        for (int i = 0; i < frames; ++i) {
            RequestStatus(link);
            if (state.reply.statusBlock().received == kYes)
                ++answered;
        }
        const double cpu = CpuMs() - cpuBefore;
        const double wallMs = Clock::nowMs() - wallBefore;
        const long sleeps = Sleeps() - sleepsBefore;
        const long wakeUps = SerialIo::WakeUps() - wakeUpsBefore;
        CALLGRIND_STOP_INSTRUMENTATION;

        bench.SetIterationTime(cpu / 1000.0);
        bench.counters["frames"] = frames;
        bench.counters["answered"] = answered;
        bench.counters["cpu_ms_per_frame"] = cpu / frames;
        bench.counters["wall_ms_per_frame"] = wallMs / frames;
        bench.counters["sleeps_per_frame"] = static_cast<double>(sleeps) / frames;
        bench.counters["io_wakeups_per_frame"] = static_cast<double>(wakeUps) / frames;
        bench.counters["cpu_pct"] = 100.0 * cpu / wallMs;

        link.WaitForIdle(1000);
        link.ClosePort();
        if (answered != frames)
            bench.SkipWithError("a status request went unanswered");
    }
}
BENCHMARK(BM_Cpu_StatusRequests)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

TALVO_QT_BENCHMARK_MAIN()
