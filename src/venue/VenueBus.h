#pragma once
// One bus of a venue on a thread of its own, with its own link (and so its own I/O thread):
// every amplifier on it connected in turn and read once, then watched with the status request
// in turn, round after round. Actions come first: one asked for is taken before the next
// amplifier's turn (a read-out under way gives way to it), and its frames go out back to
// back. A lost port marks every amplifier of the bus offline and is opened again now and then.
// A stop lets the frame on the line finish, disconnects every amplifier the bus connected, and
// closes the port.
//
// Everything here but Post/RequestStop runs on the bus's thread; what it finds comes out as
// queued signals.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QObject>

#include "venue/VenueState.h"

namespace talvo {

class Link;
struct AppState;

// Nominal pauses of the watch.
inline constexpr double kVenueRoundPauseMs = 5000;  // between two status rounds of a bus
inline constexpr double kVenueReopenMs = 3000;      // between two tries to open a lost port
inline constexpr double kVenueAnswerMs = 400;       // for the answer to the connect frame

struct VenueBusOptions {
    bool watch = true;        // watch with status rounds after the first read
    bool readAtStart = true;  // connect and read every amplifier first
    double roundPauseMs = kVenueRoundPauseMs;
};

class VenueBusWorker : public QObject {
    Q_OBJECT
public:
    VenueBusWorker(const Venue &venue, int bus, const VenueBusOptions &options);
    ~VenueBusWorker() override;

    // Runs the bus until a stop; on the bus's thread.
    void Run();

    // From any thread: an action on these amplifiers (all of this bus).
    void Post(int actionId, const VenueAction &action, const std::vector<int> &amplifiers);
    // From any thread: finish the frame on the line, disconnect, end Run.
    void RequestStop();

signals:
    void amplifierChanged(int amplifier, const talvo::VenueAmplifierState &state);
    void actionResult(int actionId, const talvo::VenueActionResult &result);
    // The bus's part of an action is over.
    void actionDone(int actionId, int bus);
    // The port opened (problem empty) or did not / was lost (problem says why).
    void busState(int bus, const QString &problem);
    // The first round (every amplifier connected and read, or found offline) is over.
    void firstRoundDone(int bus);
    // A status round (every amplifier of the bus asked once) is over; nominal ms (Clock) it took.
    void roundDone(int bus, double ms);
    void stopped(int bus);
    // Wakes a pause of the watch (an action or a stop came).
    void wakeUp();

private:
    struct Job {
        int id = 0;
        VenueAction action;
        std::vector<int> amplifiers;
    };
    struct Amp {
        int index = 0;  // in the venue
        VenueAmplifierState state;
        RecordImage record{};    // the last read-out
        bool connected = false;  // a connect frame was answered since the port opened
        bool needsReadOut = true;
        bool tried = false;                            // a connect frame went to it
        std::optional<VenueAmplifierState> published;  // what the service was told last
    };

    bool openPort();
    void portLost(const QString &why);
    void address(const Amp &amp);
    bool runJobs();
    void runJob(const Job &job);
    VenueActionResult act(Amp &amp, const VenueAction &action);
    bool sendGains(Amp &amp, const std::array<std::optional<int>, 2> &positions);
    bool connectOnly(Amp &amp);
    // Connect and read its program; with `giveWay`, an action asked for ends it early.
    bool readOut(Amp &amp, bool giveWay);
    bool status(Amp &amp);
    void publish(Amp &amp);
    void disconnectAll();
    void idle(double ms);
    bool jobsWaiting() const;
    bool stopping() const { return stop_.load(); }

    const Venue venue_;
    const int bus_;
    const VenueBusOptions options_;
    std::vector<Amp> amps_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<Link> link_;
    bool portOpen_ = false;
    QString portProblem_;
    double nextOpenMs_ = 0;

    mutable std::mutex mutex_;
    std::deque<Job> jobs_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> jobsWaiting_{false};
};

}  // namespace talvo
