// The program's cold start, timed from outside as an operator meets it: from starting the
// `talvo` process to its main window shown (exposed, its first frame drawn). The program is
// told by TALVO_EXIT_WHEN_SHOWN to print "shown" on standard output at that moment and end.
//
// Figures: ColdStartToMainWindowShown, one process per iteration, the demonstration bus off
// (/Plain) and on (/Demo). The display is the one of the environment (QT_QPA_PLATFORM=offscreen
// when none is set).

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern char **environ;

namespace {

// Starts the program with `args`; returns the seconds to its "shown" line, or a negative value
// when it ended without one.
double StartUntilShown(const std::vector<std::string> &args, const std::string &home)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) && std::strncmp(*e, "XDG_DATA_HOME=", 14))
            env.emplace_back(*e);
    }
    env.push_back("TALVO_EXIT_WHEN_SHOWN=1");
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.push_back("XDG_DATA_HOME=" + home + "/data");
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{TALVO_PROGRAM_PATH};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, TALVO_PROGRAM_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return -1;
    }
    std::string seen;
    char buffer[256];
    double seconds = -1;
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find("shown\n") != std::string::npos) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return seconds;
}

void ColdStartToMainWindowShown(benchmark::State &state)
{
    char folder[] = "/tmp/talvo-cold-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::vector<std::string> args;
    if (state.range(0))
        args.push_back("--demo");
    // The first start warms the system's file cache, as a program started before would have.
    StartUntilShown(args, folder);
    for (auto _ : state) {
        const double seconds = StartUntilShown(args, folder);
        if (seconds < 0) {
            state.SkipWithError("the program ended without showing its main window");
            break;
        }
        state.SetIterationTime(seconds);
    }
    std::system((std::string("rm -rf ") + folder).c_str());
}
BENCHMARK(ColdStartToMainWindowShown)
    ->ArgName("demo")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
