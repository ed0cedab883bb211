// The gain, delay and limiter windows: their names and texts, what they show of their models
// (applied programs, typed values, the test state), and a slider move reaching the amplifier.

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "EditorUiSupport.h"
#include "editors/DelayModel.h"
#include "editors/DelayWindow.h"
#include "editors/GainModel.h"
#include "editors/GainWindow.h"
#include "editors/LimiterModel.h"
#include "editors/LimiterWindow.h"
#include "shell/InterfaceTexts.h"
#include "state/ProgramApply.h"
#include "widgets/ArrowLamp.h"
#include "widgets/TrackSlider.h"
#include "widgets/ValueBox.h"

namespace talvo::test {
namespace {

using EditorWindowsTest = EditorApp;

// Pairs a child widget's object name with the text it must show; the name is found with findChild
// and the text is read through TextOf.
struct ControlText {
    const char *name;
    const char *text;
};

// Describes what one editor window must carry: its object name, its title, the controls whose text
// is checked and then rewritten, and the controls that are only checked for presence.
struct WindowSpec {
    const char *objectName;
    const char *caption;
    std::vector<ControlText> texts;
    std::vector<const char *> controls;  // present, no text of their own
};

// The left and right gain windows share this list, so both must carry identical button texts.
const std::vector<ControlText> kGainTexts{{"dxButton2", "MUTE"}, {"dxButton1", "OK"}};
const std::vector<ControlText> kDelayTexts{{"GroupBox1", "Units"},
                                           {"RadioButton1", "Millisecond"},
                                           {"RadioButton2", "Meter"},
                                           {"RadioButton3", "Feet"},
                                           {"dxButton1", "OK"}};
// The limiter's two dB/sec labels have the same text, so each is checked by its own object name.
const std::vector<ControlText> kLimiterTexts{
    {"dxButton1", "ON"},         {"GroupBox1", "Hold Time"}, {"GroupBox2", "Attack Time CST"},
    {"GroupBox3", "Decay Time"}, {"Label1", "ms"},           {"Label2", "dB/sec"},
    {"Label3", "dB/sec"},        {"dxButton2", "OK"}};
const std::vector<const char *> kGainControls{"fctrackbar1", "edit1", "led"};
// findChild matches object names exactly, so the delay window's box must be named "EDIT1" in
// capitals, unlike the other windows' "edit1".
const std::vector<const char *> kDelayControls{"fctrackbar1", "EDIT1"};
const std::vector<const char *> kLimiterControls{"fctrackbar1", "fctrackbar2", "fctrackbar3", "fctrackbar4", "edit1",
                                                 "edit2",       "edit3",       "edit4",       "led"};

// Runs two passes: the first checks names, titles, parent and texts, then overwrites every text
// with "x". The second runs after ApplyTexts. Because of the overwrite, the second pass proves
// that ApplyTexts writes the texts back, rather than finding the texts the windows started with.
TEST_F(EditorWindowsTest, EveryWindowCarriesItsNamesAndTextsAndApplyTextsWritesThemBack)
{
    Start();
    // The left and right windows of each kind differ only in object name and caption.
    const std::vector<std::pair<QWidget *, WindowSpec>> windows{
        {&editors().gain(kLeftChannel), {"TForm5", "LEFT VOL", kGainTexts, kGainControls}},
        {&editors().gain(kRightChannel), {"TForm6", "RIGHT VOL", kGainTexts, kGainControls}},
        {&editors().delay(kLeftChannel), {"TForm9", "LEFT DELAY", kDelayTexts, kDelayControls}},
        {&editors().delay(kRightChannel), {"TForm10", "RIGHT DELAY", kDelayTexts, kDelayControls}},
        {&editors().limiter(kLeftChannel), {"TForm11", "LEFT LIMIT", kLimiterTexts, kLimiterControls}},
        {&editors().limiter(kRightChannel), {"TForm12", "RIGHT LIMIT", kLimiterTexts, kLimiterControls}},
    };
    for (const auto &[window, spec] : windows) {
        // The loop body is the same for all six windows, so the trace names the window in any
        // failure.
        SCOPED_TRACE(spec.objectName);
        EXPECT_EQ(window->objectName(), spec.objectName);
        EXPECT_EQ(window->windowTitle(), spec.caption);
        EXPECT_EQ(window->parent(), &main()) << "every window belongs to the main window";
        for (const ControlText &c : spec.texts) {
            QWidget *control = window->findChild<QWidget *>(QString::fromLatin1(c.name));
            // ASSERT stops the test here, because the lines below dereference the control.
            ASSERT_TRUE(control) << c.name;
            EXPECT_EQ(TextOf(control), c.text) << c.name;
            // Overwritten, then written back by the interface texts.
            if (auto *b = qobject_cast<QAbstractButton *>(control))
                b->setText("x");
            // Group boxes hold their text as a title, not through setText; each control type
            // checked here falls into exactly one of the three branches.
            if (auto *g = qobject_cast<QGroupBox *>(control))
                g->setTitle("x");
            if (auto *l = qobject_cast<QLabel *>(control))
                l->setText("x");
        }
        // These controls have no text, so they only need to exist.
        for (const char *name : spec.controls)
            EXPECT_TRUE(window->findChild<QWidget *>(name)) << name;
        // The caption is overwritten as well, so the second pass also shows that ApplyTexts
        // restores window titles.
        window->setWindowTitle("x");
    }
    // This one call rewrites the texts of all six windows.
    app().texts().ApplyTexts();
    for (const auto &[window, spec] : windows) {
        SCOPED_TRACE(spec.objectName);
        EXPECT_EQ(window->windowTitle(), spec.caption);
        // The lookup is not asserted again, because a missing control already failed the ASSERT in
        // the first pass.
        for (const ControlText &c : spec.texts)
            EXPECT_EQ(TextOf(window->findChild<QWidget *>(QString::fromLatin1(c.name))), c.text) << c.name;
    }
}

TEST_F(EditorWindowsTest, SlidersHaveTheirRangesAndTheGainWindowsStartMutedAndDisabled)
{
    Start();
    // Holds a slider's expected minimum, maximum and starting position.
    struct Range {
        QSlider *slider;
        int min, max, value;
    };
    std::vector<Range> ranges;
    for (int ch : {kLeftChannel, kRightChannel}) {
        // Gain positions are tenths of a dB: -600 to 60 is -60.0 to 6.0 dB, and the start at -600
        // shows as "-60.0dB".
        ranges.push_back({editors().gain(ch).slider(), -600, 60, -600});
        // Delay positions are hundredths of a millisecond, so 700 is 7.00 ms; a delay of 3.5 ms
        // sits at 350.
        ranges.push_back({editors().delay(ch).slider(), 0, 700, 0});
        LimiterWindow &lim = editors().limiter(ch);
        // Threshold positions 41 and 31 show 0 dB and -10 dB in the tests below.
        ranges.push_back({lim.slider(LimiterParameter::Threshold), 0, 64, 0});
        ranges.push_back({lim.slider(LimiterParameter::Hold), 0, 100, 0});
        // Attack and decay both start at their minimum of 10.
        ranges.push_back({lim.slider(LimiterParameter::Attack), 10, 1000, 10});
        ranges.push_back({lim.slider(LimiterParameter::Decay), 10, 1000, 10});
    }
    // Every slider steps by 1 and pages by 10 positions, whatever its unit; for gain that is 0.1
    // dB and 1 dB.
    for (const Range &r : ranges) {
        // Slider names such as fctrackbar1 repeat across windows, so the trace joins the window
        // name to the slider name.
        SCOPED_TRACE(r.slider->window()->objectName().toStdString() + "." + r.slider->objectName().toStdString());
        EXPECT_EQ(r.slider->minimum(), r.min);
        EXPECT_EQ(r.slider->maximum(), r.max);
        EXPECT_EQ(r.slider->value(), r.value);
        EXPECT_EQ(r.slider->singleStep(), 1);
        EXPECT_EQ(r.slider->pageStep(), 10);
    }
    // At start both gain windows are muted, with slider and box disabled and the lamp lit. The
    // limiter is off: only its threshold is disabled, while hold stays enabled.
    for (int ch : {kLeftChannel, kRightChannel}) {
        GainWindow &g = editors().gain(ch);
        EXPECT_FALSE(g.slider()->isEnabled());
        EXPECT_FALSE(g.valueBox()->isEnabled());
        EXPECT_TRUE(g.lamp()->isLit());
        EXPECT_EQ(g.valueBox()->text(), "-60.0dB");
        LimiterWindow &l = editors().limiter(ch);
        EXPECT_FALSE(l.slider(LimiterParameter::Threshold)->isEnabled()) << "the limiter starts off";
        EXPECT_FALSE(l.valueBox(LimiterParameter::Threshold)->isEnabled());
        EXPECT_FALSE(l.lamp()->isLit());
        EXPECT_TRUE(l.slider(LimiterParameter::Hold)->isEnabled());
        EXPECT_EQ(editors().delay(ch).valueBox()->text(), "0.00MS");
    }
}

TEST_F(EditorWindowsTest, AnAppliedProgramShowsInEveryWindow)
{
    Start();
    // Starts from the default program, changes fields, and encodes the result into the state's
    // program buffer, which ApplyProgram then reads.
    Program p = DecodeProgram(DefaultProgram());
    p.left.gain = -12.5;
    p.left.delay = 3.5;
    p.left.limitThreshold = 41;
    p.left.hold = 20;
    p.left.attack = 1000;
    p.left.decay = 250;
    // A muted gain shows as the slider's bottom, -600, with the slider disabled and the lamp lit.
    p.right.gain = kMutedGain;
    // 0.05 ms is position 5, shown as "0.05MS".
    p.right.delay = 0.05;
    p.right.limitThreshold = kLimiterOff;
    app().state().programBuffer = EncodeProgram(p);
    app().programApplier().ApplyProgram();
    Pump();

    GainWindow &gl = editors().gain(kLeftChannel);
    // -12.5 dB becomes -125 tenths.
    EXPECT_EQ(gl.slider()->value(), -125);
    EXPECT_EQ(gl.valueBox()->text(), "-12.5dB");
    EXPECT_TRUE(gl.slider()->isEnabled());
    EXPECT_TRUE(gl.valueBox()->isEnabled());
    EXPECT_FALSE(gl.lamp()->isLit());
    GainWindow &gr = editors().gain(kRightChannel);
    EXPECT_EQ(gr.slider()->value(), -600);
    EXPECT_FALSE(gr.slider()->isEnabled());
    EXPECT_TRUE(gr.lamp()->isLit());

    EXPECT_EQ(editors().delay(kLeftChannel).slider()->value(), 350);
    EXPECT_EQ(editors().delay(kLeftChannel).valueBox()->text(), "3.50MS");
    EXPECT_EQ(editors().delay(kRightChannel).valueBox()->text(), "0.05MS");

    LimiterWindow &ll = editors().limiter(kLeftChannel);
    EXPECT_EQ(ll.slider(LimiterParameter::Threshold)->value(), 41);
    // Threshold position 41 reads "0dB".
    EXPECT_EQ(ll.valueBox(LimiterParameter::Threshold)->text(), "0dB");
    EXPECT_TRUE(ll.slider(LimiterParameter::Threshold)->isEnabled());
    // The left threshold is not kLimiterOff, so the limiter is on and its lamp is lit.
    EXPECT_TRUE(ll.lamp()->isLit());
    EXPECT_EQ(ll.slider(LimiterParameter::Hold)->value(), 20);
    // Attack is shown as a bare number without a unit; 1000 is its slider's maximum.
    EXPECT_EQ(ll.valueBox(LimiterParameter::Attack)->text(), "1000");
    EXPECT_EQ(ll.slider(LimiterParameter::Decay)->value(), 250);
    LimiterWindow &lr = editors().limiter(kRightChannel);
    EXPECT_FALSE(lr.slider(LimiterParameter::Threshold)->isEnabled());
    EXPECT_FALSE(lr.lamp()->isLit());
}

// Types into a value box as the operator does: select all, type, Enter.
void Type(ValueBox *box, const QString &text)
{
    // Selecting all first makes the typed text replace the shown text with its unit instead of
    // being inserted into it; Return then commits the entry.
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// A value typed beyond the box's range is set to the range's end, and the box says so: what
// it shows is not what was typed.
TEST_F(EditorWindowsTest, AValueTypedBeyondTheRangeShowsTheLimitAndSaysSo)
{
    Start();
    GainWindow &g = editors().gain(kLeftChannel);
    // The windows start muted with the box disabled, so this click unmutes the channel before
    // typing.
    g.muteButton()->click();
    // Each valueLimited signal carries the notice text as its first argument.
    QSignalSpy told(g.valueBox(), &ValueBox::valueLimited);
    Type(g.valueBox(), "3");
    EXPECT_EQ(told.count(), 0) << "within the range: nothing to tell";
    // 20 dB is beyond the 6 dB end, so the slider goes to 60 (6.0 dB). The notice shows the typed
    // number without its plus sign.
    Type(g.valueBox(), "+20");
    EXPECT_EQ(g.slider()->value(), 60);
    EXPECT_EQ(g.valueBox()->text(), "6.0dB");
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told.at(0).at(0).toString(), "20 is outside -60 to 6: set to 6");
    EXPECT_EQ(g.valueBox()->lastNotice(), "20 is outside -60 to 6: set to 6");
    // A value typed with its unit is still read, and it is clamped to -60 dB, which is position
    // -600.
    Type(g.valueBox(), "-75dB");
    EXPECT_EQ(g.slider()->value(), -600);
    ASSERT_EQ(told.count(), 2);
    EXPECT_EQ(told.at(1).at(0).toString(), "-75 is outside -60 to 6: set to -60");
    // Mutes again, returning the window to its starting state.
    g.muteButton()->click();
}

TEST_F(EditorWindowsTest, TypedValuesMoveTheSlidersAndShowInTheirUnits)
{
    Start();
    GainWindow &g = editors().gain(kLeftChannel);
    g.muteButton()->click();  // unmuted: the slider and its box are enabled
    ASSERT_TRUE(g.valueBox()->isEnabled());
    // 3.5 dB becomes position 35.
    Type(g.valueBox(), "3.5");
    EXPECT_EQ(g.slider()->value(), 35);
    EXPECT_EQ(g.valueBox()->text(), "3.5dB");
    Type(g.valueBox(), "-12.5dB");  // with its unit, as the box shows it
    EXPECT_EQ(g.slider()->value(), -125);
    Type(g.valueBox(), "loud");  // not a number: nothing moves, the shown text comes back
    EXPECT_EQ(g.slider()->value(), -125);
    EXPECT_EQ(g.valueBox()->text(), "-12.5dB");
    // Muting disables both the box and the slider.
    g.muteButton()->click();
    EXPECT_FALSE(g.valueBox()->isEnabled()) << "muted: the box takes nothing";
    EXPECT_FALSE(g.slider()->isEnabled());

    DelayWindow &d = editors().delay(kLeftChannel);
    d.unitButton(1)->click();  // Meter
    EXPECT_EQ(d.valueBox()->text(), "0.00M");
    Type(d.valueBox(), "1");
    // One metre is position 292, i.e. 2.92 ms. The slider's end at 700 (7.00 ms) shows as 2.40 m.
    EXPECT_EQ(d.slider()->value(), 292);
    EXPECT_EQ(d.valueBox()->text(), "1.00M");
    Type(d.valueBox(), "9");  // beyond 2.401 m: the slider's end
    EXPECT_EQ(d.slider()->value(), 700);
    EXPECT_EQ(d.valueBox()->text(), "2.40M");
    d.unitButton(2)->click();  // Feet
    // Position 100 (1.00 ms) shows as 1.13 ft.
    d.slider()->setValue(100);
    EXPECT_EQ(d.valueBox()->text(), "1.13FT");
    // The slider position stays at 100 across unit changes; only its display follows the unit.
    d.unitButton(0)->click();
    EXPECT_EQ(d.valueBox()->text(), "1.00MS");

    LimiterWindow &l = editors().limiter(kLeftChannel);
    // The limiter starts off, so this click turns it on.
    l.onButton()->click();
    EXPECT_TRUE(l.lamp()->isLit());
    Type(l.valueBox(LimiterParameter::Threshold), "-10");
    EXPECT_EQ(l.slider(LimiterParameter::Threshold)->value(), 31);
    EXPECT_EQ(l.valueBox(LimiterParameter::Threshold)->text(), "-10dB");
    // 150 is beyond hold's maximum, so the slider is clamped to 100.
    Type(l.valueBox(LimiterParameter::Hold), "150");
    EXPECT_EQ(l.slider(LimiterParameter::Hold)->value(), 100);
    // Turning the limiter off disables the threshold slider again.
    l.onButton()->click();
    EXPECT_FALSE(l.lamp()->isLit());
    EXPECT_FALSE(l.slider(LimiterParameter::Threshold)->isEnabled());
}

TEST_F(EditorWindowsTest, TheGainBlockDuringASineTestOffersTheSliderAndNotTheMuteButton)
{
    Start();
    // The test mode is set in the state before the window is opened.
    app().state().testMode = kTestModeSine;
    QWidget *opened =
        ModalOpenedBy([&] { panel().block(SignalFlowPanel::Channel::Left, SignalFlowPanel::Stage::Gain)->click(); });
    ASSERT_EQ(opened, &editors().gain(kLeftChannel));
    GainWindow &g = editors().gain(kLeftChannel);
    // During a sine test the slider is usable even though the channel is muted, while the mute
    // button and lamp are not.
    EXPECT_TRUE(g.slider()->isEnabled());
    EXPECT_FALSE(g.muteButton()->isEnabled());
    EXPECT_FALSE(g.lamp()->isLit());
    EXPECT_TRUE(g.model().muted()) << "the mute flag itself stays";

    // After the test mode is cleared, reopening the window enables the mute button again.
    app().state().testMode = kTestModeNone;
    ModalOpenedBy([&] { panel().block(SignalFlowPanel::Channel::Left, SignalFlowPanel::Stage::Gain)->click(); });
    EXPECT_TRUE(g.muteButton()->isEnabled());
}

// The amplifier's live gain of a channel as the gain editor's slider position.
int LiveGainPosition(const sim::Amplifier &amp, int channel)
{
    const auto g = amp.liveGains();
    // The left channel's three gain bytes start at index 0 and the right channel's at index 3.
    const std::size_t at = channel == kLeftChannel ? 0 : 3;
    // Converting through GainFromBytes and GainPosition lets the result be compared in slider
    // positions.
    return GainPosition(GainFromBytes(g[at], g[at + 1], g[at + 2]));
}

TEST_F(EditorWindowsTest, MovingAGainSliderReachesTheAmplifierWithTheFinalValue)
{
    // The resends after the last key stroke must find the bus free: time enough on a loaded
    // machine for the frame before them to go out.
    Clock::setSpeed(5.0);
    Start({Amp(3)});
    ASSERT_TRUE(Connect(3));
    for (int ch : {kLeftChannel, kRightChannel}) {
        SCOPED_TRACE(ch == kLeftChannel ? "left" : "right");
        GainWindow &g = editors().gain(ch);
        // Set inside the callback, so the test can confirm the steps ran before OK closed the
        // window.
        bool done = false;
        // The amplifier's program put the channel at 0.0 dB, not muted.
        ASSERT_FALSE(g.model().muted());
        ASSERT_EQ(g.slider()->value(), 0);
        // The steps are handed to WhenShown before Open is called, so they run while the window is
        // shown.
        WhenShown(&g, [&](QDialog *) {
            TrackSlider *s = g.slider();
            s->setFocus();
            // Quick key strokes: each step goes out only if the bus is free; the final value
            // surely does.
            for (int i = 0; i < 6; ++i)
                QTest::keyClick(s, Qt::Key_PageDown);
            QTest::keyClick(s, Qt::Key_Up);
            Wait(2000);  // the timer's resends and the pacing of the last frame
            done = true;
            g.okButton()->click();
        });
        g.Open();
        EXPECT_TRUE(done);
        EXPECT_EQ(g.slider()->value(), -59);
    }
    // The line is stopped before its records are read, so no further frames arrive during the
    // checks.
    line().stop();
    const sim::Amplifier &amp = line().bus().amplifier(0);
    EXPECT_EQ(LiveGainPosition(amp, kLeftChannel), -59);
    EXPECT_EQ(LiveGainPosition(amp, kRightChannel), -59);
    // The last gain frame of each channel carries -5.9 dB.
    for (std::uint8_t command : {std::uint8_t(2), std::uint8_t(98)}) {
        const sim::FrameRecord *last = nullptr;
        // Keeps the last record with this command, so the check applies to the final frame only.
        for (const sim::FrameRecord &f : line().frames())
            if (f.frame.command == command)
                last = &f;
        ASSERT_TRUE(last) << int(command);
        // Three data bytes, the same count that LiveGainPosition reads for each channel.
        EXPECT_EQ(last->frame.length, 3);
        EXPECT_EQ(last->frame.data[0], 5);
        EXPECT_EQ(last->frame.data[1], 90);
        EXPECT_EQ(last->frame.data[2], 0x55);
    }
}

}  // namespace
}  // namespace talvo::test
