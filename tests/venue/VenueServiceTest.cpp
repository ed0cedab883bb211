// The venue service against two simulated buses: every amplifier read and watched, zone
// actions on both buses at once with each amplifier's result, a bus that fails at a named
// frame, and the disconnects at the end.

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "../support/ClockSpeed.h"
#include "../support/SimLine.h"
#include "editors/GainModel.h"
#include "venue/VenueService.h"

namespace talvo::testing {
namespace {

using testsupport::ClockSpeed;
using testsupport::PatientBus;
using testsupport::SimLine;

// Speed factor each service test hands to ClockSpeed; the pause in Quiet() is picked to stay long
// even at this speed.
constexpr double kSpeed = 10;

// Builds one simulated amplifier. The minor firmware number is set to the ID, so a read-out shows
// which amplifier it came from. For example, Amp(2, 1, 3) is ID 2, sub-address 1, running program
// 3, firmware 3.2.
sim::AmplifierConfig Amp(int id, int sub = 1, int program = 1)
{
    sim::AmplifierConfig c;
    c.id = static_cast<std::uint8_t>(id);
    c.subAddress = static_cast<std::uint16_t>(sub);
    c.runningProgram = program;
    c.firmwareMajor = 3;
    c.firmwareMinor = static_cast<std::uint8_t>(id);
    return c;
}

// The five amplifiers keep this order, so state(0) to state(4) are Main L, Main R, Foyer, Sub 1
// and Sub 2. Mains spans both buses (0, 1, 3, 4). The rack-b IDs "5.2" and "5.3" match Amp(5, 2)
// and Amp(5, 3). Text passed as extra is pasted after Sub 2 and must begin with a comma.
Venue TwoBuses(const QString &a, const QString &b, const QString &extra = QString())
{
    const QString json = QStringLiteral(R"({"name": "Hall", "buses": {"rack-a": "%1", "rack-b": "%2"},
      "amplifiers": [{"name": "Main L", "bus": "rack-a", "id": 1, "zones": ["Mains"]},
                     {"name": "Main R", "bus": "rack-a", "id": 2, "zones": ["Mains"]},
                     {"name": "Foyer", "bus": "rack-a", "id": 3, "zones": ["Foyer"]},
                     {"name": "Sub 1", "bus": "rack-b", "id": "5.2", "zones": ["Subs", "Mains"]},
                     {"name": "Sub 2", "bus": "rack-b", "id": "5.3", "zones": ["Subs", "Mains"]}%3]})")
                             .arg(a, b, extra);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void. A refused file fails the test with its faults and yields an empty Venue.
    QStringList faults;
    auto venue = ParseVenue(json.toUtf8(), faults);
    EXPECT_TRUE(venue) << faults.join('\n').toStdString();
    return venue.value_or(Venue());
}

// Gains as the simulated amplifier runs them: whole dB, hundredths, sign per channel.
bool Muted(sim::Amplifier &amp, int channel)
{
    // Each channel takes three entries, so channel 1 is read at indices 3 and 5. A channel counts
    // as muted only when its whole-dB entry is 100 and its sign entry is 0x55.
    const auto g = amp.liveGains();
    return g[static_cast<std::size_t>(3 * channel)] == 100 && g[static_cast<std::size_t>(3 * channel + 2)] == 0x55;
}

// Command numbers of the recorded frames sent to one address, in the order they went out on the
// wire.
std::vector<int> Commands(const std::vector<sim::FrameRecord> &frames, int address)
{
    std::vector<int> out;
    for (const auto &f : frames) {
        if (f.frame.address == address)
            out.push_back(f.frame.command);
    }
    return out;
}

// Turns a report into lines like "Main L: done muted", in the report's order. r.amplifier is an
// index into the venue's amplifier list.
QStringList Results(const VenueService &service, const VenueActionReport &report)
{
    QStringList out;
    for (const VenueActionResult &r : report.results)
        out << QStringLiteral("%1: %2 %3")
                   .arg(service.venue().amplifiers[static_cast<std::size_t>(r.amplifier)].name,
                        r.done ? QStringLiteral("done") : QStringLiteral("NOT"), r.said);
    return out;
}

// Tests that count frames exactly rely on this, so no later round adds frames to the recording.
VenueBusOptions Quiet()
{
    VenueBusOptions o;
    o.roundPauseMs = 3600 * 1000;  // one round, then only what the test asks for (an hour, even on the fast clock)
    return o;
}

TEST(VenueService, ReadsEveryAmplifierThenMutesAZoneOnBothBusesAndDisconnects)
{
    ClockSpeed speed(kSpeed);
    // Main R runs program 3 and Sub 2 runs program 4, so the read-outs below can be told apart.
    SimLine a({Amp(1), Amp(2, 1, 3), Amp(3)}, PatientBus());
    SimLine b({Amp(5, 2), Amp(5, 3, 4)}, PatientBus());
    {
        // The service lives only in this block; destroying it at the brace is what sends the
        // disconnects checked after it.
        VenueService service(TwoBuses(a.devicePath(), b.devicePath()), Quiet());
        service.Start();
        ASSERT_TRUE(service.WaitForFirstRound(60000));
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(service.state(i).online) << i << service.state(i).problem.toStdString();
            EXPECT_TRUE(service.state(i).readOut) << i;
        }
        EXPECT_EQ(service.state(1).program, 3);
        EXPECT_EQ(service.state(4).program, 4);
        EXPECT_EQ(service.state(2).firmwareMinor, 3);
        EXPECT_EQ(service.state(0).programName, QStringLiteral("Main Stage"));

        // The report lists only the four Mains amplifiers, in venue order, so Foyer is absent.
        const VenueActionReport report =
            service.ActAndWait(service.venue().ZoneIndex("Mains"), {VenueActionKind::Mute});
        EXPECT_EQ(Results(service, report),
                  (QStringList{"Main L: done muted", "Main R: done muted", "Sub 1: done muted", "Sub 2: done muted"}));
        EXPECT_TRUE(service.state(3).channels[0].muted && service.state(3).channels[1].muted);
        EXPECT_FALSE(service.state(2).channels[0].muted);
        const QJsonObject json = service.Json();
        // The JSON amplifier array follows venue order: [0] is Main L, [2] is Foyer.
        EXPECT_TRUE(json["amplifiers"].toArray()[0].toObject()["muted"].toBool());
        EXPECT_FALSE(json["amplifiers"].toArray()[2].toObject()["muted"].toBool());
    }
    // Both lines are stopped before the simulated amplifiers and recorded frames are inspected.
    a.stop();
    b.stop();
    for (std::size_t i : {0u, 1u})
        EXPECT_TRUE(Muted(a.bus().amplifier(i), 0) && Muted(a.bus().amplifier(i), 1)) << i;
    EXPECT_FALSE(Muted(a.bus().amplifier(2), 0));
    for (std::size_t i : {0u, 1u})
        EXPECT_TRUE(Muted(b.bus().amplifier(i), 0) && Muted(b.bus().amplifier(i), 1)) << i;
    // Connected and read once (connect, blocks 1..8, status), muted, then let go twice.
    EXPECT_EQ(Commands(a.frames(), 1),
              (std::vector<int>{220, 231, 232, 233, 234, 235, 236, 237, 238, 239, 2, 98, 220, 220}));
    // Foyer is outside Mains, so its sequence is the Main L one without the two mute commands.
    EXPECT_EQ(Commands(a.frames(), 3), (std::vector<int>{220, 231, 232, 233, 234, 235, 236, 237, 238, 239, 220, 220}));
    EXPECT_EQ(a.frames().back().frame.data[0], 80);
    // None of the three rack-a amplifiers is left connected once the service is gone.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(a.bus().amplifier(i).connected()) << i;
}

TEST(VenueService, UnmuteTrimAndRecallFollowWhatTheServiceSent)
{
    ClockSpeed speed(kSpeed);
    SimLine a({Amp(1), Amp(2), Amp(3)}, PatientBus());
    SimLine b({Amp(5, 2), Amp(5, 3)}, PatientBus());
    VenueService service(TwoBuses(a.devicePath(), b.devicePath()), Quiet());
    service.Start();
    ASSERT_TRUE(service.WaitForFirstRound(60000));
    const int subs = service.venue().ZoneIndex("Subs");
    // Positions are in tenths of a dB, so the -3 dB trim below moves Sub 1 from before to before -
    // 30.
    const int before = service.state(3).channels[0].position;

    // Muting first shows that a trim on a muted amplifier moves the stored position while the
    // report still says "(muted)". The unmute then lands on the trimmed position, not the one read
    // at start.
    service.ActAndWait(subs, {VenueActionKind::Mute});
    VenueAction trim{VenueActionKind::Trim};
    trim.trimDb = -3;
    VenueActionReport report = service.ActAndWait(subs, trim);
    const QString trimmed = QStringLiteral("trimmed: left %1 (muted), right").arg(GainText(before - 30));
    ASSERT_EQ(report.results.size(), 2u);
    EXPECT_TRUE(report.results[0].said.startsWith(trimmed)) << report.results[0].said.toStdString();
    report = service.ActAndWait(subs, {VenueActionKind::Unmute});
    EXPECT_TRUE(report.allDone());
    EXPECT_EQ(service.state(3).channels[0].position, before - 30);
    EXPECT_FALSE(service.state(3).channels[0].muted);

    VenueAction recall{VenueActionKind::Recall};
    recall.slot = 3;
    report = service.ActAndWait(subs, recall);
    EXPECT_EQ(Results(service, report),
              (QStringList{"Sub 1: done program 3 running", "Sub 2: done program 3 running"}));
    // Foyer keeps the program 1 that Amp gives by default, and the refused recall reports that
    // instead of claiming success.
    recall.slot = 12;  // blank
    report = service.ActAndWait(service.venue().ZoneIndex("Foyer"), recall);
    EXPECT_EQ(Results(service, report),
              (QStringList{"Foyer: NOT program 1 still running (slot 12 is blank or refused)"}));
    // The service is stopped before the lines, so the amplifier's running program is read after
    // all traffic ended.
    service.Stop();
    a.stop();
    b.stop();
    const auto g = b.bus().amplifier(0).liveGains();
    EXPECT_EQ(b.bus().amplifier(0).runningProgram(), 3);
    (void)g;
}

TEST(VenueService, ABusLostAtANamedFrameFailsItsOwnAmplifiersOnly)
{
    ClockSpeed speed(kSpeed);
    SimLine a({Amp(1), Amp(2), Amp(3)}, PatientBus());
    SimLine b({Amp(5, 2), Amp(5, 3)}, PatientBus());
    // Bus a hangs up once the left channel's mute of ID 2 is in: ID 1 is muted, ID 2's right
    // channel fails, ID 3 is never reached.
    a.hangUpAtFrame([](const sim::FrameRecord &f) { return f.frame.address == 2 && f.frame.command == 2; });
    VenueService service(TwoBuses(a.devicePath(), b.devicePath()), Quiet());
    service.Start();
    ASSERT_TRUE(service.WaitForFirstRound(60000));
    // Zone -1 acts on every amplifier, so the report carries all five results.
    const VenueActionReport report = service.ActAndWait(-1, {VenueActionKind::Mute});
    const QStringList results = Results(service, report);
    ASSERT_EQ(results.size(), 5);
    EXPECT_EQ(results[0], QStringLiteral("Main L: done muted"));
    // Main R had frames on the wire when the bus went, so it reads "failed". Foyer was never
    // reached and reads "not sent". Both name the lost device path.
    EXPECT_TRUE(results[1].startsWith(QStringLiteral("Main R: NOT failed: ") + a.devicePath() + " lost"))
        << results[1].toStdString();
    EXPECT_TRUE(results[2].startsWith(QStringLiteral("Foyer: NOT not sent: ") + a.devicePath() + " lost"))
        << results[2].toStdString();
    // Bus b runs its own amplifiers, so its mutes finish despite rack-a's loss.
    EXPECT_EQ(results[3], QStringLiteral("Sub 1: done muted"));
    EXPECT_EQ(results[4], QStringLiteral("Sub 2: done muted"));
    // Its amplifiers show offline, the other bus's stay online.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(service.state(i).online) << i;
    EXPECT_TRUE(service.state(3).online && service.state(4).online);
    // Entry 0 is expected to carry rack-a's problem text.
    EXPECT_FALSE(service.busProblems()[0].isEmpty());
}

TEST(VenueService, AnAmplifierThatNeverAnswersIsOfflineAndItsMuteUnconfirmed)
{
    ClockSpeed speed(kSpeed);
    SimLine a({Amp(1), Amp(2), Amp(3)}, PatientBus());
    SimLine b({Amp(5, 2), Amp(5, 3)}, PatientBus());
    // "Gone" is the sixth amplifier (state(5)) on rack-b. No simulated amplifier answers ID 9, and
    // it is in Subs, so its result comes last.
    VenueService service(
        TwoBuses(a.devicePath(), b.devicePath(), R"(, {"name": "Gone", "bus": "rack-b", "id": 9, "zones": ["Subs"]})"),
        Quiet());
    service.Start();
    ASSERT_TRUE(service.WaitForFirstRound(60000));
    EXPECT_FALSE(service.state(5).online);
    EXPECT_EQ(service.state(5).problem, QStringLiteral("no answer to the connect frame"));
    const VenueActionReport report = service.ActAndWait(service.venue().ZoneIndex("Subs"), {VenueActionKind::Mute});
    // The mute is still sent to an amplifier that never connected, but it is reported as
    // unconfirmed and not done.
    EXPECT_EQ(Results(service, report).last(),
              QStringLiteral("Gone: NOT sent, not confirmed: no answer to the connect frame"));
    EXPECT_FALSE(report.allDone());
}

}  // namespace
}  // namespace talvo::testing

namespace talvo::testing {
namespace {

TEST(VenueService, AChannelMutedBeforeTheServiceCameGoesBackToItsSlotsGain)
{
    ClockSpeed speed(kSpeed);
    SimLine a({Amp(1), Amp(2), Amp(3)}, PatientBus());
    SimLine b({Amp(5, 2), Amp(5, 3)}, PatientBus());
    const Venue venue = TwoBuses(a.devicePath(), b.devicePath());
    // With no start read-out and no watching, the first service only carries out the mute and then
    // disconnects at the brace.
    VenueBusOptions direct;
    direct.readAtStart = false;
    direct.watch = false;
    {
        VenueService first(venue, direct);
        first.Start();
        EXPECT_TRUE(first.ActAndWait(venue.ZoneIndex("Subs"), {VenueActionKind::Mute}).allDone());
    }
    // The amplifier runs -100 dB now; the gain to go back to is the one its slot holds (0 dB in
    // the demonstration program), not the bottom of the slider.
    VenueService second(venue, Quiet());
    second.Start();
    ASSERT_TRUE(second.WaitForFirstRound(60000));
    EXPECT_TRUE(second.state(3).channels[0].muted && second.state(3).channels[1].muted);
    // The position read back is the slot's 0 dB, although the amplifier itself runs the muted
    // gain.
    EXPECT_EQ(second.state(3).channels[0].position, 0);
    EXPECT_EQ(second.state(3).channels[1].position, 0);
    const VenueActionReport report = second.ActAndWait(venue.ZoneIndex("Subs"), {VenueActionKind::Unmute});
    EXPECT_EQ(Results(second, report), (QStringList{"Sub 1: done unmuted: left 0.0dB, right 0.0dB",
                                                    "Sub 2: done unmuted: left 0.0dB, right 0.0dB"}));
}

}  // namespace
}  // namespace talvo::testing

namespace talvo::testing {
namespace {

// Actions go first: a mute asked for while the first read-outs run is on the wire before the
// next amplifier's read-out begins.
TEST(VenueService, AnActionGoesBeforeTheReadOutsStillToCome)
{
    ClockSpeed speed(kSpeed);
    SimLine a({Amp(1), Amp(2), Amp(3)}, PatientBus());
    SimLine b({Amp(5, 2), Amp(5, 3)}, PatientBus());
    VenueService service(TwoBuses(a.devicePath(), b.devicePath()), Quiet());
    service.Start();
    // The action is asked for before the first round is awaited, so it meets the read-outs still
    // in progress.
    const VenueActionReport report = service.ActAndWait(service.venue().ZoneIndex("Foyer"), {VenueActionKind::Mute});
    EXPECT_TRUE(report.allDone()) << report.results.front().said.toStdString();
    ASSERT_TRUE(service.WaitForFirstRound(60000));
    service.Stop();
    a.stop();
    const auto &frames = a.frames();
    // Index of the first frame to an address, or frames.size() when there is none.
    const auto firstTo = [&](int address) {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].frame.address == address)
                return i;
        }
        return frames.size();
    };
    std::size_t muted = frames.size();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Command 98 to address 3 is Foyer's mute, as in the first test's frame sequence.
        if (frames[i].frame.address == 3 && frames[i].frame.command == 98) {
            muted = i;
            break;
        }
    }
    ASSERT_LT(muted, frames.size());
    // The mute frame is on the wire before any frame to ID 2, so that read-out waited behind the
    // action.
    EXPECT_LT(muted, firstTo(2));
    // Every amplifier is read all the same.
    EXPECT_TRUE(service.state(0).readOut && service.state(1).readOut && service.state(2).readOut);
}

}  // namespace
}  // namespace talvo::testing
