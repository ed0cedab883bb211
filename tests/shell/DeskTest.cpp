// Undo, redo, Compare and linked channels against a simulated amplifier: what goes on the wire
// is exactly the frames the editors send for the parts that differ, each channel's its own.

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "editors/CrossoverModel.h"
#include "peq/PeqEditorModel.h"
#include "shell/ChannelLink.h"
#include "shell/EditHistory.h"
#include "shell/PanelValues.h"
#include "tests/editors/EditorRig.h"

namespace talvo::testing {
namespace {

// Concatenates the head bytes and the three tail bytes into ints; for example, head {1, 2} and
// tail {3, 4, 5} give {1, 2, 3, 4, 5}.
std::vector<int> Bytes(std::initializer_list<std::uint8_t> head, const std::array<std::uint8_t, 3> &tail)
{
    std::vector<int> out(head.begin(), head.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The frame a gain commit is expected to send: the channel's normal gain command with the three
// bytes GainBytes gives for the position.
Sent GainFrame(int channel, int position)
{
    const auto b = GainBytes(position);
    return {GainTraits(channel).normalCommand, {b[0], b[1], b[2]}};
}

// A mute uses the same command as a gain setting; only the three payload bytes differ.
Sent MuteFrame(int channel)
{
    return {GainTraits(channel).normalCommand, {kMuteBytes[0], kMuteBytes[1], kMuteBytes[2]}};
}

// Delay frames carry the two bytes DelayBytes gives, under the channel's delay command.
Sent DelayFrame(int channel, int position)
{
    const auto b = DelayBytes(position);
    return {DelayTraits(channel).command, {b[0], b[1]}};
}

// The command depends on both channel and band, and the payload is every byte PeqBandBytes
// produces.
Sent BandFrame(int channel, int band, const PeqBand &value)
{
    const auto b = PeqBandBytes(value);
    return {PeqBandCommand(channel, band), std::vector<int>(b.begin(), b.end())};
}

// Member order matters: peq uses the base rig's state and link, and history takes peq and links,
// so both must be declared before it. The rig starts offline.
struct DeskRig : EditorRig {
    PeqEditorModel peq{state, link};
    ChannelLink links;
    EditHistory history{state, models, peq, applier, links};

    DeskRig() : EditorRig(10) { Offline(); }

    // Edits made here reach the models only: what the amplifier gets after Online() is what
    // the test looks at.
    void Offline() { state.link.linkActive = 0; }
    // Setting linkActive to kYes makes the rig's edits go out as frames that finish records.
    void Online() { state.link.linkActive = kYes; }
};

// Two edits are made offline, then undone and redone online. Each step sends only its own part:
// undoing the delay sends delay 0, undoing the gain sends a mute, and redoing them sends gain -200
// and then delay 150, in that order.
TEST(Desk, UndoAndRedoSendOnlyThePartTheStepChangedAsItsEditorSendsIt)
{
    DeskRig rig;
    rig.gain(kLeftChannel).CommitPosition(-200);
    // Each CheckNow after a commit records that change as one undo step, which is why undoText
    // names the latest edit.
    rig.history.CheckNow();
    rig.delay(kRightChannel).CommitPosition(150);
    rig.history.CheckNow();
    ASSERT_EQ(rig.history.undoText(), QStringLiteral("Undo Right Delay"));

    rig.Online();
    ASSERT_TRUE(rig.history.Undo());
    EXPECT_EQ(rig.delay(kRightChannel).position(), 0);
    EXPECT_EQ(rig.history.undoText(), QStringLiteral("Undo Left Gain"));
    EXPECT_EQ(rig.history.redoText(), QStringLiteral("Redo Right Delay"));
    ASSERT_TRUE(rig.history.Undo());
    // The default program's gains are muted: undoing the first edit mutes again.
    EXPECT_TRUE(rig.gain(kLeftChannel).muted());
    ASSERT_TRUE(rig.history.Redo());
    ASSERT_TRUE(rig.history.Redo());
    EXPECT_FALSE(rig.history.stack().canRedo());

    EXPECT_EQ(rig.finish(), (std::vector<Sent>{DelayFrame(kRightChannel, 0), MuteFrame(kLeftChannel),
                                               GainFrame(kLeftChannel, -200), DelayFrame(kRightChannel, 150)}));
}

// Apply followed by Settle sets -300 as the starting point without making it a step. The timer is
// ticked by hand, so only the explicit calls advance it. While the slider is held, CheckNow
// records nothing; release and finish make one step whose undo goes back to -300.
TEST(Desk, AWholeDragIsOneStep)
{
    DeskRig rig;
    GainModel &gain = rig.gain(kLeftChannel);
    gain.timer().setTickedByHand();
    gain.Apply(-300, false);
    rig.history.Settle();
    gain.SliderPressed();
    for (int position : {-290, -250, -180, -120}) {
        gain.PositionChanged(position);
        rig.history.CheckNow();  // held: no step yet
    }
    EXPECT_FALSE(rig.history.stack().canUndo());
    gain.SliderReleased();
    gain.PositionChangeFinished();
    rig.history.CheckNow();
    EXPECT_EQ(rig.history.stack().size(), 1u);
    ASSERT_TRUE(rig.history.Undo());
    EXPECT_EQ(gain.position(), -300);
    rig.finish();
}

// While offline, undo still restores the model: the threshold edit is gone and the limiter is off
// again. The wire stays silent.
TEST(Desk, OfflineUndoChangesTheProgramShownAndSendsNothing)
{
    DeskRig rig;
    rig.limiter(kLeftChannel).CommitValue(LimiterParameter::Threshold, 30);
    rig.history.CheckNow();
    EXPECT_TRUE(rig.history.Undo());
    EXPECT_TRUE(rig.limiter(kLeftChannel).limiterOff());
    EXPECT_TRUE(rig.finish().empty());
}

// B is the live program holding the edits, and A is the program before them. Each Compare sends
// only band 2 and the left delay, the parts where A and B differ. An edit made while A is live
// stays in A, so the final switch sends A's delay of 100, not 0.
TEST(Desk, CompareSendsOnlyWhatDiffersAndKeepsBothPrograms)
{
    DeskRig rig;
    const PeqBand edited{1560.0, 6.0, 2.0};
    // Bands are numbered from 1 here: band 2 is kDefaultBands[1] in the expected frames.
    rig.peq.CommitBand(kLeftChannel, 2, edited, false);
    rig.delay(kLeftChannel).CommitPosition(250);
    rig.history.CheckNow();

    rig.Online();
    // To A: the band and the delay as A had them, nothing else.
    ASSERT_TRUE(rig.history.Compare());
    EXPECT_EQ(rig.history.liveText(), QStringLiteral("A"));
    // An edit while A is live is A's.
    rig.delay(kLeftChannel).CommitPosition(100);
    // Back to B: B's band and delay again.
    ASSERT_TRUE(rig.history.Compare());
    EXPECT_EQ(rig.history.liveText(), QStringLiteral("B"));
    ASSERT_TRUE(rig.history.Compare());  // A with its edit

    EXPECT_EQ(rig.finish(), (std::vector<Sent>{
                                BandFrame(kLeftChannel, 2, kDefaultBands[1]), DelayFrame(kLeftChannel, 0),  // to A
                                DelayFrame(kLeftChannel, 100),                                              // edit in A
                                BandFrame(kLeftChannel, 2, edited), DelayFrame(kLeftChannel, 250),          // to B
                                BandFrame(kLeftChannel, 2, kDefaultBands[1]), DelayFrame(kLeftChannel, 100),  // to A
                            }));
}

// Gain and PEQ are linked, but delay is not. A linked edit sends the edited channel's frame first
// and then the other channel's own frame. Undoing the unlinked delay sends delay 0 on the left
// only, which is the last frame.
TEST(Desk, ALinkedEditGoesToBothChannelsEachWithItsOwnFrame)
{
    DeskRig rig;
    rig.links.SetLinked(PanelStage::Gain, true);
    rig.links.SetLinked(PanelStage::Peq, true);
    rig.Online();
    rig.gain(kLeftChannel).CommitPosition(-150);
    rig.history.CheckNow();
    const PeqBand band{270.0, -4.0, 5.0};
    rig.peq.CommitBand(kRightChannel, 2, band, false);
    rig.history.CheckNow();
    // Not linked: the delay stays on its channel.
    rig.delay(kLeftChannel).CommitPosition(50);
    rig.history.CheckNow();

    EXPECT_EQ(rig.gain(kRightChannel).position(), -150);
    // The band set on the right channel was copied into the left bands, at index 1 for band 2.
    EXPECT_EQ(rig.state.peq.leftBands[1], band);
    EXPECT_EQ(rig.delay(kRightChannel).position(), 0);
    EXPECT_EQ(rig.history.undoText(), QStringLiteral("Undo Left Delay"));
    rig.history.Undo();
    EXPECT_EQ(rig.history.undoText(), QStringLiteral("Undo Left+Right PEQ Band 2"));

    EXPECT_EQ(rig.finish(), (std::vector<Sent>{
                                GainFrame(kLeftChannel, -150),
                                GainFrame(kRightChannel, -150),
                                BandFrame(kRightChannel, 2, band),
                                BandFrame(kLeftChannel, 2, band),
                                DelayFrame(kLeftChannel, 50),
                                DelayFrame(kLeftChannel, 0),
                            }));
}

// A mode change plus its resets is one step, so the stack holds two: delay, then mode. Undo calls
// the mode changer once and then restores the values it reset, bringing the delay back to 150.
TEST(Desk, AModeChangeIsOneStepAndUndoingItRunsTheModeChangeThenTheValues)
{
    DeskRig rig;
    rig.delay(kLeftChannel).CommitPosition(150);
    rig.history.CheckNow();
    rig.modes().ChangeMode(Mode::Bridge);  // resets every setting
    EXPECT_EQ(rig.delay(kLeftChannel).position(), 0);
    EXPECT_EQ(rig.history.undoText(), QStringLiteral("Undo Mode Bridge"));
    // The mode change's own resets are no steps of their own.
    EXPECT_EQ(rig.history.stack().size(), 2u);

    int changes = 0;
    rig.history.SetModeChanger([&](Mode mode) {
        ++changes;
        rig.modes().ChangeMode(mode);
        return rig.modes().mode() == mode;
    });
    ASSERT_TRUE(rig.history.Undo());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(rig.modes().mode(), Mode::Stereo);
    EXPECT_EQ(rig.delay(kLeftChannel).position(), 150);

    // A mode change refused (its question answered no): nothing else is sent, the step stays.
    rig.history.SetModeChanger([](Mode) { return false; });
    // When the changer refuses, Redo fails and keeps the step, so redoText still names it and the
    // delay stays at 150.
    EXPECT_FALSE(rig.history.Redo());
    EXPECT_EQ(rig.history.redoText(), QStringLiteral("Redo Mode Bridge"));
    EXPECT_EQ(rig.delay(kLeftChannel).position(), 150);
    rig.finish();
}

// Reconnecting the same amplifier text keeps the history. A different one clears it and emits
// historyCleared once, carrying the two steps dropped.
TEST(Desk, AnotherAmplifierClearsTheHistoryAndSaysHowManyStepsWent)
{
    DeskRig rig;
    QSignalSpy cleared(&rig.history, &EditHistory::historyCleared);
    rig.history.AmplifierConnected(QStringLiteral("COM1 ID 1"));
    rig.delay(kLeftChannel).CommitPosition(50);
    rig.history.CheckNow();
    rig.delay(kLeftChannel).CommitPosition(70);
    rig.history.CheckNow();
    rig.history.AmplifierConnected(QStringLiteral("COM1 ID 1"));
    EXPECT_EQ(rig.history.stack().size(), 2u);
    rig.history.AmplifierConnected(QStringLiteral("COM1 ID 4"));
    ASSERT_EQ(cleared.size(), 1);
    EXPECT_EQ(cleared.front().front().toInt(), 2);
    EXPECT_FALSE(rig.history.stack().canUndo());
    rig.finish();
}

// The expected texts trace the positions: gain -125 shows -12.5dB, and delay 250 shows 2.50MS. An
// unedited limiter reads OFF, and crossover text spans two lines. The peak starts at -2, below any
// curve point, so the maximum found is the curve's own.
TEST(Desk, ThePanelShowsEachStagesValue)
{
    DeskRig rig;
    PanelValues values(rig.state, rig.models, rig.peq, rig.applier);
    EXPECT_EQ(values.text(kLeftChannel, PanelStage::Gain), QStringLiteral("MUTED"));
    rig.gain(kLeftChannel).CommitPosition(-125);
    rig.delay(kRightChannel).CommitPosition(250);
    rig.limiter(kRightChannel).CommitValue(LimiterParameter::Threshold, 35);
    EXPECT_EQ(values.text(kLeftChannel, PanelStage::Gain), QStringLiteral("-12.5dB"));
    EXPECT_EQ(values.text(kRightChannel, PanelStage::Delay), QStringLiteral("2.50MS"));
    EXPECT_EQ(values.text(kRightChannel, PanelStage::Limiter), QStringLiteral("-6dB"));
    EXPECT_EQ(values.text(kLeftChannel, PanelStage::Limiter), QStringLiteral("OFF"));
    EXPECT_EQ(values.text(kLeftChannel, PanelStage::Crossover).count(QLatin1Char('\n')), 1);

    // The curve follows a band set from outside the editor, at its height in the middle.
    QSignalSpy curves(&values, &PanelValues::curveChanged);
    rig.peq.CommitBand(kLeftChannel, 2, {1560.0, 12.0, 3.0}, false);
    ASSERT_FALSE(curves.isEmpty());
    double peak = -2;
    for (const QPointF &p : values.curve(kLeftChannel))
        peak = std::max(peak, p.y());
    EXPECT_NEAR(peak, 1.0, 0.1);
    rig.finish();
}

}  // namespace
}  // namespace talvo::testing
