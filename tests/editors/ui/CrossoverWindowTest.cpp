// The crossover windows inside the whole application: their names and texts, the XOVER blocks
// opening them with the curve timer and the open flag, an applied program in the controls and
// the plot, switching filters, and typed frequencies, slope clicks and thumb drags reaching the
// amplifier.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "EditorUiSupport.h"
#include "editors/CrossoverModel.h"
#include "editors/CrossoverPlot.h"
#include "editors/CrossoverTable.h"
#include "editors/CrossoverWindow.h"
#include "editors/EditorTimer.h"
#include "shell/InterfaceTexts.h"
#include "state/ProgramApply.h"

namespace talvo::test {
namespace {

using CrossoverWindowTest = EditorApp;

// Short names for the two filters, used to pick each control pair from a window.
constexpr XoverFilter kHigh = XoverFilter::HighPass;
constexpr XoverFilter kLow = XoverFilter::LowPass;

TEST_F(CrossoverWindowTest, NamesTextsAndControls)
{
    Start();
    // Each channel's window with the object name and title it must have: TForm7 for the left
    // channel and TForm8 for the right.
    const std::pair<int, std::pair<const char *, const char *>> windows[] = {
        {kLeftChannel, {"TForm7", "LEFT XOVER"}}, {kRightChannel, {"TForm8", "RIGHT XOVER"}}};
    // Object names of controls and the text each must show after start; both windows are checked
    // against the same list.
    const std::pair<const char *, const char *> texts[] = {{"fa", "HIGH PASS"},
                                                           {"fb", "LOW PASS"},
                                                           {"GroupBox1", "HIGH PASS FILTER"},
                                                           {"GroupBox2", "LOW PASS FILTER"},
                                                           {"Panel2", "SLOPE"},
                                                           {"Panel4", "SLOPE"},
                                                           {"Label3", "10Hz"},
                                                           {"Label4", "16KHz"},
                                                           {"Label5", "35.1Hz"},
                                                           {"Label6", "20.0kHz"},
                                                           {"dxButton1", "OK"}};
    for (const auto &[channel, names] : windows) {
        CrossoverWindow &w = editors().crossover(channel);
        SCOPED_TRACE(names.first);
        EXPECT_EQ(w.objectName(), names.first);
        EXPECT_EQ(w.windowTitle(), names.second);
        EXPECT_EQ(w.parent(), &main());
        for (const auto &[name, text] : texts) {
            QWidget *control = w.findChild<QWidget *>(QString::fromLatin1(name));
            ASSERT_TRUE(control) << name;
            EXPECT_EQ(TextOf(control), text) << name;
        }
        // Both slope lists offer every slope type, in order, with SlopeTypeText's wording.
        for (const char *list : {"ListBox3", "ListBox2"}) {
            auto *slopes = w.findChild<QListWidget *>(list);
            ASSERT_TRUE(slopes) << list;
            ASSERT_EQ(slopes->count(), kSlopeTypeCount);
            for (int i = 0; i < kSlopeTypeCount; ++i)
                EXPECT_EQ(slopes->item(i)->text(), SlopeTypeText(i));
        }
        // The high-pass bar runs from 0 to 382 and the low-pass bar from 65 to 394. The low-pass
        // bar starts at its top, 394.
        auto *hp = w.findChild<QScrollBar *>("scrollbar1");
        auto *lp = w.findChild<QScrollBar *>("scrollbar2");
        ASSERT_TRUE(hp && lp);
        EXPECT_EQ(hp->minimum(), 0);
        EXPECT_EQ(hp->maximum(), 382);
        EXPECT_EQ(lp->minimum(), 65);
        EXPECT_EQ(lp->maximum(), 394);
        EXPECT_EQ(lp->value(), 394);
        EXPECT_TRUE(w.findChild<QLineEdit *>("edit1"));
        EXPECT_TRUE(w.findChild<QLineEdit *>("edit2"));
        QWidget *plot = w.findChild<QWidget *>("imagessss");
        ASSERT_TRUE(plot);
        EXPECT_EQ(plot->size(), QSize(kCurvePlotWidth, kCurvePlotHeight));
        // Changes the title and a button's text so that ApplyTexts below is seen putting them
        // back, not merely leaving them as they were.
        w.setWindowTitle("x");
        w.filterButton(kHigh)->setText("x");
    }
    app().texts().ApplyTexts();
    EXPECT_EQ(editors().crossover(kRightChannel).windowTitle(), "RIGHT XOVER");
    EXPECT_EQ(editors().crossover(kLeftChannel).filterButton(kHigh)->text(), "HIGH PASS");
}

TEST_F(CrossoverWindowTest, XoverBlockOpensTheEditorWithItsCurveTimer)
{
    Start();
    for (int channel : {kLeftChannel, kRightChannel}) {
        CrossoverModel &model = models().crossover(channel);
        CrossoverWindow &w = editors().crossover(channel);
        bool openWhileShown = false;
        bool curveTimerWhileShown = false;
        bool editingLowPass = false;
        // Runs while the modal window is shown: it records the open flag, the curve timer and
        // which group is enabled, then closes the window with OK.
        WhenShown(&w, [&](QDialog *) {
            openWhileShown = model.editorOpen();
            curveTimerWhileShown = model.curveTimer().isActive();
            editingLowPass =
                w.group(kLow)->isEnabled() && !w.group(kHigh)->isEnabled() && w.filterButton(kLow)->isChecked();
            w.okButton()->click();
        });
        // The signal-flow panel's XOVER block for this channel is clicked, as the operator does,
        // instead of calling Open.
        const auto side = channel == kLeftChannel ? SignalFlowPanel::Channel::Left : SignalFlowPanel::Channel::Right;
        panel().block(side, SignalFlowPanel::Stage::Crossover)->click();
        // Waits up to 50 times 20 ms, one second, for the handler, then 50 ms more for the close
        // to take effect.
        for (int i = 0; i < 50 && !openWhileShown; ++i)
            Wait(20);
        Wait(50);
        EXPECT_TRUE(openWhileShown) << channel;
        EXPECT_TRUE(curveTimerWhileShown) << channel;
        EXPECT_TRUE(editingLowPass) << "the first show edits the low-pass";
        EXPECT_FALSE(w.isVisible());
        // After closing, the open flag is cleared and neither the curve timer nor the send timer
        // runs.
        EXPECT_FALSE(model.editorOpen());
        EXPECT_FALSE(model.curveTimer().isActive());
        EXPECT_FALSE(model.sendTimer().isActive());
    }
}

TEST_F(CrossoverWindowTest, AppliedProgramShowsInTheControlsAndThePlot)
{
    Start();
    Program p = DecodeProgram(DefaultProgram());
    // The left channel gets high-pass slope 10 at 80.3 Hz and low-pass slope 12 at 5040 Hz.
    p.left.highPass = {10, 80.3};
    p.left.lowPass = {12, 5040.0};
    app().state().programBuffer = EncodeProgram(p);
    app().programApplier().ApplyProgram();
    // Lets queued updates from the apply reach the window before it is read.
    Pump();

    CrossoverWindow &w = editors().crossover(kLeftChannel);
    EXPECT_EQ(w.scrollBar(kHigh)->value(), CrossoverIndexOf(80.3));
    EXPECT_EQ(w.scrollBar(kLow)->value(), CrossoverIndexOf(5040.0));
    EXPECT_EQ(w.slopeList(kHigh)->currentRow(), 10);
    EXPECT_EQ(w.slopeList(kLow)->currentRow(), 12);
    EXPECT_EQ(w.frequencyBox(kHigh)->text(), "80.3Hz");
    EXPECT_EQ(w.frequencyBox(kLow)->text(), "5.04KHz");
    // The limit labels show the other filter's corner: label 4 shows the low-pass frequency and
    // label 5 the high-pass one.
    EXPECT_EQ(w.limitLabel(4)->text(), "5.04KHz");
    EXPECT_EQ(w.limitLabel(5)->text(), "80.3Hz");
    // The plot shows the applied curve: the 0 dB line between the corners, nothing at 0 dB
    // beyond the low-pass corner.
    const QImage expected = RenderCrossoverPlot(CrossoverInputFor(p.left));
    // The plot is compared pixel for pixel with a fresh rendering of the same channel. The next
    // line checks that this rendering differs from the default program's, so a plot left untouched
    // would fail.
    EXPECT_EQ(w.plot()->image(), expected);
    EXPECT_NE(expected, RenderCrossoverPlot(CrossoverInputFor(DecodeProgram(DefaultProgram()).left)));
}

TEST_F(CrossoverWindowTest, SwitchingFiltersEnablesOneAndTakesItsLimit)
{
    Start();
    CrossoverWindow &w = editors().crossover(kRightChannel);
    bool checked = false;
    WhenShown(&w, [&](QDialog *) {
        // Position 100 shows as 68.8 Hz, as the high-pass box confirms below once its bar sits at
        // 100.
        w.scrollBar(kLow)->setValue(100);  // 68.8 Hz
        w.filterButton(kHigh)->click();
        EXPECT_TRUE(w.group(kHigh)->isEnabled());
        EXPECT_FALSE(w.group(kLow)->isEnabled());
        // With the high-pass filter selected, its bar's maximum becomes the low-pass position, so
        // the high-pass corner cannot pass the low-pass one: setting 200 is held at 100.
        EXPECT_EQ(w.scrollBar(kHigh)->maximum(), 100);
        w.scrollBar(kHigh)->setValue(200);  // limited by the bar
        EXPECT_EQ(w.scrollBar(kHigh)->value(), 100);
        EXPECT_EQ(w.frequencyBox(kHigh)->text(), "68.8Hz");
        EXPECT_EQ(w.limitLabel(5)->text(), "68.8Hz");
        w.filterButton(kLow)->click();
        // Switching back, the low-pass bar's minimum becomes the high-pass position, 100.
        EXPECT_EQ(w.scrollBar(kLow)->minimum(), 100);
        checked = true;
        w.okButton()->click();
    });
    w.Open();
    // checked shows that the handler ran, so its expectations were evaluated.
    EXPECT_TRUE(checked);
}

// Types into a frequency box as the operator does: select all, type, Enter.
void Type(QLineEdit *box, const QString &text)
{
    box->selectAll();
    // keyClicks types over the selected text, replacing it; Return confirms the entry.
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

TEST_F(CrossoverWindowTest, TypedFrequencyAndSlopeClickReachTheAmplifier)
{
    // One simulated amplifier with id 3, which Connect reaches with its outputs not muted.
    Start({Amp(3)});
    ASSERT_TRUE(Connect(3));
    CrossoverWindow &w = editors().crossover(kLeftChannel);
    bool done = false;
    WhenShown(&w, [&](QDialog *) {
        Type(w.frequencyBox(kLow), "1k");
        // Typing 1k is read as 1000 Hz: the bar moves to position 238 and the box rewrites the
        // text as 1000Hz.
        EXPECT_EQ(w.scrollBar(kLow)->value(), 238);
        EXPECT_EQ(w.frequencyBox(kLow)->text(), "1000Hz");
        Wait(1000);  // two send ticks and the frame's pacing
        w.slopeList(kLow)->setCurrentRow(13);
        // Changing the slope leaves the frequency text as it was.
        EXPECT_EQ(w.frequencyBox(kLow)->text(), "1000Hz");
        Wait(1000);
        done = true;
        w.okButton()->click();
    });
    w.Open();
    ASSERT_TRUE(done);
    line().stop();
    std::vector<std::vector<int>> lowPass;
    // Keeps only frames with command 20, the low-pass frames, each cut to its own data length.
    for (const sim::FrameRecord &f : line().frames())
        if (f.frame.command == 20)
            lowPass.push_back({f.frame.data.begin(), f.frame.data.begin() + f.frame.length});
    // 1000 Hz with the slope the connection read (0), then slope 13 at the same frequency.
    EXPECT_EQ(lowPass, (std::vector<std::vector<int>>{{0, 3, 232, 0}, {13, 3, 232, 0}}));
}

// A frequency confirmed with Enter, then OK at once; a slope clicked, then the close box at once:
// neither waits for a send tick, and both reach the amplifier.
TEST_F(CrossoverWindowTest, ClosingAtOnceStillSendsWhatWasChanged)
{
    Start({Amp(3)});
    ASSERT_TRUE(Connect(3));
    CrossoverWindow &w = editors().crossover(kLeftChannel);
    WhenShown(&w, [&](QDialog *) {
        Type(w.frequencyBox(kLow), "1k");
        // OK follows Enter straight away, without a Wait.
        w.okButton()->click();
    });
    w.Open();
    WhenShown(&w, [&](QDialog *) {
        w.slopeList(kLow)->setCurrentRow(13);
        w.close();
    });
    w.Open();
    // Waits up to 5000 ms for the link to go idle, so frames from both closes are out before the
    // line is stopped and read.
    ASSERT_TRUE(app().link().WaitForIdle(5000));
    line().stop();
    std::vector<std::vector<int>> lowPass;
    for (const sim::FrameRecord &f : line().frames())
        if (f.frame.command == 20)
            lowPass.push_back({f.frame.data.begin(), f.frame.data.begin() + f.frame.length});
    // These are the same two frames as in the test that waits between its steps.
    EXPECT_EQ(lowPass, (std::vector<std::vector<int>>{{0, 3, 232, 0}, {13, 3, 232, 0}}));
}

// The low-pass frames the amplifier received, as data bytes.
std::vector<std::vector<int>> LowPassFrames(SimBusLine &line)
{
    // Used by the later tests; the earlier ones do the same filtering inline.
    std::vector<std::vector<int>> out;
    for (const sim::FrameRecord &f : line.frames())
        if (f.frame.command == 20)
            out.push_back({f.frame.data.begin(), f.frame.data.begin() + f.frame.length});
    return out;
}

std::vector<int> LowPassBytes(int slope, int position)
{
    // position indexes CrossoverTable, so it must be one of the table's positions; the slope is
    // passed through as given.
    const auto bytes = CrossoverFilterBytes(slope, CrossoverTable()[static_cast<std::size_t>(position)]);
    return {bytes.begin(), bytes.end()};
}

// The thumb dragged to a new position and let go, then the mouse moved on over the group (which
// ends the drag): the position the window shows is the one the amplifier gets.
TEST_F(CrossoverWindowTest, TheLastPositionOfAThumbDragReachesTheAmplifier)
{
    Start({Amp(3)});
    ASSERT_TRUE(Connect(3));
    CrossoverWindow &w = editors().crossover(kLeftChannel);
    // The slope is read before the drag because the expected frame must carry it unchanged.
    const int slope = w.slopeList(kLow)->currentRow();
    // Position 260 must differ from the starting one, or the drag would leave nothing new to send.
    ASSERT_NE(w.scrollBar(kLow)->value(), 260);
    bool done = false;
    WhenShown(&w, [&](QDialog *) {
        QScrollBar *bar = w.scrollBar(kLow);
        // The thumb passes through 300 on its way to 260 while the slider is held down.
        bar->setSliderDown(true);
        bar->setSliderPosition(300);
        bar->setSliderPosition(260);
        bar->setSliderDown(false);
        QTest::mouseMove(w.group(kLow), QPoint(2, 2));
        // Position 260 shows as 1.53 kHz.
        EXPECT_EQ(w.frequencyBox(kLow)->text(), "1.53KHz");
        // Allows 1.5 s on the shared clock for the send ticks after the drag.
        Wait(1500);
        done = true;
        w.okButton()->click();
    });
    w.Open();
    ASSERT_TRUE(done);
    line().stop();
    const auto lowPass = LowPassFrames(line());
    ASSERT_FALSE(lowPass.empty()) << "no low-pass frame after the drag";
    // Only the last low-pass frame is compared; it must carry the slope read before the drag and
    // position 260.
    EXPECT_EQ(lowPass.back(), LowPassBytes(slope, 260));
}

// A click on the slope that is already selected marks the filter for sending all the same.
TEST_F(CrossoverWindowTest, AClickOnTheSelectedSlopeSendsTheFilter)
{
    Start({Amp(3)});
    ASSERT_TRUE(Connect(3));
    CrossoverWindow &w = editors().crossover(kLeftChannel);
    // The current slope and position: the click changes neither, and the expected frame is built
    // from them.
    const int slope = w.slopeList(kLow)->currentRow();
    const int position = w.scrollBar(kLow)->value();
    ASSERT_GE(slope, 0);
    bool done = false;
    WhenShown(&w, [&](QDialog *) {
        QListWidget *slopes = w.slopeList(kLow);
        // Scrolls the item into view so that its rectangle lies inside the viewport for the click.
        slopes->scrollToItem(slopes->item(slope));
        QTest::mouseClick(slopes->viewport(), Qt::LeftButton, {}, slopes->visualItemRect(slopes->item(slope)).center());
        // The selection stays on the same row, so only the click itself can mark the filter for
        // sending.
        EXPECT_EQ(slopes->currentRow(), slope);
        // The filter goes out on the window's next tick: wait for its frame, however late the
        // machine wakes this thread.
        const auto written = app().link().counters().framesWritten;
        // Waits until the count of written frames passes its value from before the click, for at
        // most 5000 ms.
        app().link().WaitUntil([&] { return app().link().counters().framesWritten > written; }, 5000);
        done = true;
        w.okButton()->click();
    });
    w.Open();
    ASSERT_TRUE(done);
    line().stop();
    // Exactly one low-pass frame, built from the unchanged slope and position.
    EXPECT_EQ(LowPassFrames(line()), (std::vector<std::vector<int>>{LowPassBytes(slope, position)}));
}

}  // namespace
}  // namespace talvo::test
