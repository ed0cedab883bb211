#pragma once
// A venue served: every bus on its own thread (VenueBusWorker), the state of every amplifier
// kept here on the thread that made the service, and the zone actions spread over the buses,
// which take their parts in parallel. What `talvoctl venue`, the remote's venue routes, the
// MQTT bridge and the Venue window stand on.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QObject>

#include "venue/VenueBus.h"
#include "venue/VenueFile.h"
#include "venue/VenueState.h"

class QThread;

namespace talvo {

class VenueService : public QObject {
    Q_OBJECT
public:
    explicit VenueService(Venue venue, VenueBusOptions options = {}, QObject *parent = nullptr);
    // Stops every bus (each disconnects its amplifiers) and waits for them.
    ~VenueService() override;

    const Venue &venue() const { return venue_; }
    const VenueAmplifierState &state(int amplifier) const { return states_.at(static_cast<std::size_t>(amplifier)); }
    const std::vector<VenueAmplifierState> &states() const { return states_; }
    // Per bus: why it cannot be reached now; empty while its port is open.
    const std::vector<QString> &busProblems() const { return busProblems_; }

    void Start();
    bool IsStarted() const { return started_; }
    // Every bus finished its first round.
    bool FirstRoundDone() const { return firstRoundsLeft_ == 0 && started_; }
    // Asks every bus to stop; `stopped` once all have disconnected their amplifiers.
    void Stop();
    bool IsStopped() const { return started_ && runningBuses_ == 0; }

    // An action on a zone (-1: every amplifier of the venue); each bus takes its amplifiers in
    // parallel with the others. Returns the action's id; `actionFinished` brings its report.
    int Act(int zone, const VenueAction &action);
    // The same on one amplifier.
    int ActOnAmplifier(int amplifier, const VenueAction &action);
    // Act, then wait with the event loop running until its report is in.
    VenueActionReport ActAndWait(int zone, const VenueAction &action);
    // Waits with the event loop running for the first round of every bus (or `timeoutMs`
    // nominal ms). True when it is over.
    bool WaitForFirstRound(double timeoutMs);

    // The whole venue as `venue status --json` and GET /api/v1/venue give it.
    QJsonObject Json() const;

signals:
    void amplifierChanged(int amplifier);
    void busChanged(int bus);
    void firstRoundDone();
    // A bus asked each of its amplifiers once; nominal ms (Clock) the round took.
    void statusRoundDone(int bus, double ms);
    void actionResult(int actionId, const talvo::VenueActionResult &result);
    void actionFinished(const talvo::VenueActionReport &report);
    void stopped();

private:
    void takeState(int amplifier, const VenueAmplifierState &state);
    void takeResult(int actionId, const VenueActionResult &result);
    void takeBusDone(int actionId, int bus);
    int post(int zone, int amplifier, const VenueAction &action, const std::vector<int> &amplifiers);

    Venue venue_;
    VenueBusOptions options_;
    std::vector<VenueAmplifierState> states_;
    std::vector<QString> busProblems_;
    std::vector<VenueBusWorker *> workers_;
    std::vector<QThread *> threads_;
    struct Running {
        VenueActionReport report;
        int busesLeft = 0;
    };
    std::map<int, Running> actions_;
    int nextAction_ = 1;
    bool started_ = false;
    int firstRoundsLeft_ = 0;
    int runningBuses_ = 0;
};

}  // namespace talvo

Q_DECLARE_METATYPE(talvo::VenueActionReport)
