// The gain and mute editors against a simulated amplifier: which frame each event sends,
// the test-state command codes, and the timer's resends after a drag.

#include <functional>
#include <ostream>

#include <gtest/gtest.h>

#include "EditorRig.h"

namespace talvo::testing {
namespace {

// Unmuted at a position, as applying a program leaves an editor.
void Unmute(GainModel &gain, int position)
{
    gain.Apply(position, false);
}

TEST(GainModel, SliderMovesSendTheGainEncoding)
{
    EditorRig rig;
    GainModel &left = rig.gain(kLeftChannel);
    Unmute(left, 0);
    for (int position : {-125, -5, 60}) {
        left.PositionChanged(position);
        EXPECT_EQ(left.valueText(), GainText(position));
        rig.idle();
    }
    EXPECT_EQ(rig.finish(), (std::vector<Sent>{{2, {12, 50, 85}}, {2, {0, 50, 85}}, {2, {6, 0, 170}}}));
}

struct MuteCase {
    const char *name;
    int channel;
    int testMode;
    int command;
};

// Test lists show the case's name.
void PrintTo(const MuteCase &c, std::ostream *os)
{
    *os << c.name;
}

class GainMute : public ::testing::TestWithParam<MuteCase> {};

TEST_P(GainMute, UsesTheGainCodeOfTheTestState)
{
    const MuteCase &c = GetParam();
    EditorRig rig;
    GainModel &gain = rig.gain(c.channel);
    Unmute(gain, -200);
    rig.state.testMode = c.testMode;
    gain.MuteClicked();
    EXPECT_TRUE(gain.muted());
    EXPECT_TRUE(gain.lampLit());
    EXPECT_FALSE(gain.sliderEnabled());
    EXPECT_FALSE(gain.editEnabled());
    gain.MuteClicked();
    EXPECT_FALSE(gain.muted());
    EXPECT_FALSE(gain.lampLit());
    EXPECT_TRUE(gain.sliderEnabled());
    EXPECT_EQ(rig.finish(), (std::vector<Sent>{{c.command, {100, 0, 85}}, {c.command, {20, 0, 85}}}));
}

INSTANTIATE_TEST_SUITE_P(States, GainMute,
                         ::testing::Values(MuteCase{"LeftNoTest", kLeftChannel, kTestModeNone, 2},
                                           MuteCase{"RightNoTest", kRightChannel, kTestModeNone, 98},
                                           MuteCase{"LeftNoise", kLeftChannel, kTestModeNoise, 3},
                                           MuteCase{"RightNoise", kRightChannel, kTestModeNoise, 99},
                                           MuteCase{"LeftSine", kLeftChannel, kTestModeSine, 4},
                                           MuteCase{"RightSine", kRightChannel, kTestModeSine, 100}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GainModel, MuteGoesOutEvenWhileAFrameIsPending)
{
    EditorRig rig;
    GainModel &left = rig.gain(kLeftChannel);
    Unmute(left, 0);
    left.PositionChanged(-10);  // on the wire for a while
    left.MuteClicked();
    EXPECT_EQ(rig.finish(), (std::vector<Sent>{{2, {1, 0, 85}}, {2, {100, 0, 85}}}));
}

TEST(GainModel, UnmuteSendsTheSliderAsItIsNow)
{
    EditorRig rig;
    GainModel &left = rig.gain(kLeftChannel);
    Unmute(left, -100);
    left.MuteClicked();
    rig.idle();
    // During a sine test the slider works while the channel stays muted; the test ends.
    rig.state.testMode = kTestModeSine;
    left.PrepareOpen();
    EXPECT_TRUE(left.sliderEnabled());
    EXPECT_FALSE(left.muteButtonEnabled());
    EXPECT_FALSE(left.lampLit());
    EXPECT_TRUE(left.muted());
    left.PositionChanged(-30);
    rig.idle();
    rig.state.testMode = kTestModeNone;
    left.PrepareOpen();
    EXPECT_TRUE(left.muteButtonEnabled());
    left.MuteClicked();
    EXPECT_EQ(rig.finish(), (std::vector<Sent>{{2, {100, 0, 85}}, {4, {3, 0, 85}}, {2, {3, 0, 85}}}));
}

// Every way a channel gets muted: unmuting gives back the last gain known for it, not the
// -60 dB a mute that moved the slider to its bottom leaves showing.
TEST(GainModel, UnmuteSendsTheLastGainKnownForTheChannel)
{
    struct Case {
        const char *name;
        std::function<void(EditorRig &, GainModel &)> mute;
        std::vector<int> unmuted;  // the bytes unmuting sends
    };
    const Case cases[] = {
        {"MuteButton", [](EditorRig &, GainModel &g) { g.MuteClicked(); }, {12, 50, 85}},
        // A download's end and the mode steps of applying.
        {"ResetAfterAProgram", [](EditorRig &, GainModel &g) { g.Reset(); }, {12, 50, 85}},
        // A recall: the program applied, then both channels muted.
        {"RecalledThenMuted", [](EditorRig &r, GainModel &g) { r.applier.MuteInput(g.channel()); }, {12, 50, 85}},
        {"TestSignal", [](EditorRig &, GainModel &g) { g.EnterTestSignal(); }, {12, 50, 85}},
        // A program that is muted itself: nothing to give back but the slider's bottom.
        {"MutedProgram", [](EditorRig &r, GainModel &g) { r.applier.SetInputGain(g.channel(), -100.0); }, {60, 0, 85}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorRig rig;
        GainModel &left = rig.gain(kLeftChannel);
        rig.applier.SetInputGain(kLeftChannel, -12.5);
        c.mute(rig, left);
        if (!left.muted())
            left.MuteClicked();
        rig.idle();
        left.MuteClicked();
        EXPECT_FALSE(left.muted());
        const std::vector<Sent> sent = rig.finish();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), (Sent{2, c.unmuted}));
        EXPECT_EQ(left.position(), GainPosition(-(c.unmuted[0] + c.unmuted[1] / 100.0)));
    }
}

TEST(GainModel, MutedSliderAndBoxTakeNothing)
{
    EditorRig rig;
    GainModel &left = rig.gain(kLeftChannel);
    ASSERT_TRUE(left.muted());
    left.PositionChanged(-100);
    left.ValueEntered(3.5);
    left.PositionChangeFinished();
    EXPECT_EQ(left.position(), kGainSliderMin);
    EXPECT_TRUE(rig.finish().empty());
}

TEST(GainModel, TypedValueMovesTheSlider)
{
    EditorRig rig;
    GainModel &left = rig.gain(kLeftChannel);
    Unmute(left, 0);
    left.ValueEntered(3.5);
    EXPECT_EQ(left.position(), 35);
    EXPECT_EQ(left.valueText(), QStringLiteral("3.5dB"));
    left.ValueEntered(-99);  // beyond the bottom: the slider's end
    EXPECT_EQ(left.position(), kGainSliderMin);
    EXPECT_EQ(rig.finish().front(), (Sent{2, {3, 50, 170}}));
}

struct ResendCase {
    const char *name;
    int channel;
    int sends;  // the release's own send and the timer's resends
};

// Test lists show the case's name.
void PrintTo(const ResendCase &c, std::ostream *os)
{
    *os << c.name;
}

class GainResends : public ::testing::TestWithParam<ResendCase> {};

// Ticks driven by hand, each on an idle bus, so that no resend is dropped for a pending frame.
TEST_P(GainResends, AfterADragOnAnIdleBus)
{
    const ResendCase &c = GetParam();
    EditorRig rig;
    GainModel &gain = rig.gain(c.channel);
    gain.timer().setTickedByHand();
    Unmute(gain, 0);
    gain.SliderPressed();
    gain.PositionChanged(-20);
    rig.idle();
    gain.TimerTick();  // held: the tick sends too
    rig.idle();
    gain.SliderReleased();
    gain.PositionChangeFinished();
    for (int tick = 0; tick < 6; ++tick) {
        rig.idle();
        gain.TimerTick();
    }
    const std::vector<Sent> sent = rig.finish();
    const Sent value{GainTraits(c.channel).normalCommand, {2, 0, 85}};
    // The move, the held tick, then the final value.
    EXPECT_EQ(sent, std::vector<Sent>(2 + static_cast<std::size_t>(c.sends), value));
}

INSTANTIATE_TEST_SUITE_P(Channels, GainResends,
                         ::testing::Values(ResendCase{"LeftThreeTimes", kLeftChannel, 3},
                                           ResendCase{"RightFourTimes", kRightChannel, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

// A drag faster than the bus: most positions are dropped, but the editor's own timer resends
// until the last one has reached the amplifier.
TEST(GainModel, LastPositionOfAFastDragReachesTheAmplifier)
{
    for (int ch : {kLeftChannel, kRightChannel}) {
        SCOPED_TRACE(SideName(ch));
        EditorRig rig(2);
        GainModel &gain = rig.gain(ch);
        Unmute(gain, 0);
        gain.Shown();
        gain.SliderPressed();
        for (int position = -1; position >= -40; --position) {
            gain.PositionChanged(position);
            rig.link.WaitPumping(16);
        }
        gain.SliderReleased();
        gain.PositionChangeFinished();
        // OK at once: the resends still go out, and then the timer sleeps.
        gain.Closed();
        EXPECT_TRUE(gain.timerActive());
        ASSERT_TRUE(rig.link.WaitUntil([&] { return gain.drag().Idle(GainTraits(ch).resendWhileAbove); }, 5000));
        EXPECT_FALSE(gain.timerActive());
        const std::vector<Sent> sent = rig.finish();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), (Sent{GainTraits(ch).normalCommand, {4, 0, 85}}));
        EXPECT_LT(sent.size(), 40u);  // dropped while busy, not queued
    }
}

// An editor shown with nothing held or pending leaves the program asleep: its timer ticks
// only for a held slider.
TEST(GainModel, TimerSleepsUntilTheSliderIsHeld)
{
    EditorRig rig;
    GainModel &right = rig.gain(kRightChannel);
    Unmute(right, 0);
    right.Shown();
    EXPECT_FALSE(right.timerActive());
    right.SliderPressed();
    EXPECT_TRUE(right.timerActive());
    right.SliderReleased();
    rig.link.WaitPumping(2 * GainTraits(kRightChannel).timerIntervalMs);
    EXPECT_FALSE(right.timerActive());
    right.Closed();
}

// MUTE replaces the value the timer would still resend: a resend after it would unmute the
// amplifier while the editor shows it muted.
TEST(GainModel, MuteEndsTheResendsOfTheDraggedValue)
{
    for (int ch : {kLeftChannel, kRightChannel}) {
        SCOPED_TRACE(SideName(ch));
        EditorRig rig;
        GainModel &gain = rig.gain(ch);
        gain.timer().setTickedByHand();
        Unmute(gain, 0);
        gain.SliderPressed();
        gain.PositionChanged(-100);
        rig.idle();
        gain.SliderReleased();
        gain.PositionChangeFinished();
        rig.idle();
        gain.MuteClicked();
        for (int tick = 0; tick < 4; ++tick) {
            rig.idle();
            gain.TimerTick();
        }
        const int command = GainTraits(ch).normalCommand;
        // The move and the end of the drag, then the mute and nothing after it.
        EXPECT_EQ(rig.finish(),
                  (std::vector<Sent>{{command, {10, 0, 85}}, {command, {10, 0, 85}}, {command, {100, 0, 85}}}));
        EXPECT_EQ(rig.amplifier().liveGains()[3 * static_cast<std::size_t>(ch)], 100) << "the amplifier stays muted";
    }
}

// A value let go on another face (the room remote's page) reaches the amplifier even when
// another control's frames keep the line busy through the let-go and every resend tick.
TEST(GainModel, AValueLetGoElsewhereGoesOutThoughTheLineStaysBusy)
{
    for (int ch : {kLeftChannel, kRightChannel}) {
        SCOPED_TRACE(SideName(ch));
        EditorRig rig;
        GainModel &gain = rig.gain(ch);
        Unmute(gain, 0);
        gain.MovedElsewhere(-100);
        rig.idle();
        rig.state.link.pendingFrames += 1;  // another control's frame, not yet answered
        gain.MovedElsewhere(-150);
        gain.timer().setTickedByHand();
        gain.FinishedElsewhere(-200);
        for (int tick = 0; tick < 4; ++tick)
            gain.TimerTick();
        rig.state.link.pendingFrames -= 1;
        const std::vector<Sent> sent = rig.finish();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), (Sent{GainTraits(ch).normalCommand, {20, 0, 85}}));
    }
}

// Muting (here by applying a recalled program) ends the resends of the last drag: a resend of
// the gain would unmute the amplifier while the editor shows it muted.
TEST(GainModel, MutedByARecallEndsTheResends)
{
    EditorRig rig;
    GainModel &gain = rig.gain(kLeftChannel);
    Unmute(gain, 0);
    gain.timer().setTickedByHand();
    gain.PositionChanged(-100);
    rig.idle();
    gain.PositionChangeFinished();
    rig.idle();
    gain.Apply(0, true);
    for (int tick = 0; tick < 4; ++tick) {
        rig.idle();
        gain.TimerTick();
    }
    const int command = GainTraits(kLeftChannel).normalCommand;
    EXPECT_EQ(rig.finish(), (std::vector<Sent>{{command, {10, 0, 85}}, {command, {10, 0, 85}}}));
}

TEST(GainModel, ClosedWindowEndsAHeldDragOnTheNextTick)
{
    EditorRig rig;
    GainModel &left = rig.gain(kLeftChannel);
    left.timer().setTickedByHand();
    Unmute(left, 0);
    left.Shown();
    left.SliderPressed();
    left.Closed();
    left.TimerTick();  // still held: sends once, then lets go
    EXPECT_FALSE(left.drag().dragging);
    rig.idle();
    left.TimerTick();
    EXPECT_EQ(rig.finish().size(), 1u);
}

TEST(GainModel, NothingGoesOutWhileOfflineButTheValueShows)
{
    EditorRig rig;
    rig.state.link.linkActive = 0;
    GainModel &left = rig.gain(kLeftChannel);
    Unmute(left, 0);
    left.PositionChanged(-125);
    left.MuteClicked();
    EXPECT_EQ(left.valueText(), QStringLiteral("-12.5dB"));
    EXPECT_TRUE(rig.finish().empty());
}

}  // namespace
}  // namespace talvo::testing
