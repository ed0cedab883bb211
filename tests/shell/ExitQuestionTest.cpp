/*
 * Tests how the main window closes. With unsaved changes it asks Yes/No/Cancel. Yes opens the save
 * dialog only when Save is enabled, and Cancel or a dismissed box keeps the window open. A close
 * that goes through sets link shutdown and clears the firmware status panel. A second test sends
 * every way of closing through the same question and checks that the window still works after a
 * cancel.
 */
#include <QAction>
#include <QToolButton>

#include "ShellFixture.h"
#include "shell/SignalFlowPanel.h"
#include "widgets/PanelStatusBar.h"

namespace talvo::test {
namespace {

// One row per close scenario: the starting state (unsaved changes, the answer given, whether Save
// is enabled) and the three expected outcomes.
struct ExitCase {
    const char *name;
    int unsavedChanges;
    QMessageBox::StandardButton answer;
    bool saveAvailable;
    bool expectAsked;
    bool expectSaved;
    bool expectClosed;
};

// The Escape row stands for the box closed without pressing a button, and it must act as Cancel.
const ExitCase kExitCases[] = {
    {"NoChangesNoQuestion", 0, QMessageBox::Cancel, true, false, false, true},
    {"YesSavesThenCloses", kYes, QMessageBox::Yes, true, true, true, true},
    {"YesWithoutSaveClosesAnyway", kYes, QMessageBox::Yes, false, true, false, true},
    {"NoClosesWithoutSaving", kYes, QMessageBox::No, true, true, false, true},
    {"CancelKeepsRunning", kYes, QMessageBox::Cancel, true, true, false, false},
    {"ClosedBoxCountsAsCancel", kYes, QMessageBox::Escape, true, true, false, false},
};

class ExitQuestion : public ShellFixture, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitQuestion, Answers)
{
    const ExitCase &c = GetParam();
    MainWindow &w = window();
    app().state().link.unsavedChanges = c.unsavedChanges;
    answer = c.answer;
    // Disabling Save checks that Yes still closes, but with no save dialog.
    w.action("Save1")->setEnabled(c.saveAvailable);
    w.show();
    Pump();
    // Panel 2 is filled so the test can see it cleared only when the close goes through.
    w.statusPanels()->setPanelText(2, "firmware");

    // Qt's `close()` returns false when the close event was ignored, which is how a cancel shows
    // up.
    const bool closed = w.close();

    EXPECT_EQ(closed, c.expectClosed);
    EXPECT_EQ(w.isVisible(), !c.expectClosed);
    ASSERT_EQ(asked.size(), c.expectAsked ? 1u : 0u);
    if (c.expectAsked) {
        EXPECT_EQ(asked[0].icon, QMessageBox::Question);
        EXPECT_EQ(asked[0].caption, "TALVO");
        EXPECT_EQ(asked[0].text, "Exit this program,Save the change to a file?");
        EXPECT_EQ(asked[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    }
    EXPECT_EQ(saveDialogs, c.expectSaved ? 1 : 0);
    // Closing disconnects (on the link level) as the program ends; a cancelled close does not.
    EXPECT_EQ(app().state().link.shuttingDown, c.expectClosed ? kYes : 0);
    EXPECT_EQ(w.statusText(2), c.expectClosed ? "" : "firmware");
}

INSTANTIATE_TEST_SUITE_P(, ExitQuestion, ::testing::ValuesIn(kExitCases),
                         [](const auto &info) { return std::string(info.param.name); });

class ClosingTheWindow : public ShellFixture {};

TEST_F(ClosingTheWindow, EveryWayOfClosingAsksAndCancelLeavesTheWindowWorking)
{
    MainWindow &w = window();
    app().state().link.unsavedChanges = kYes;
    w.show();
    Pump();

    answer = QMessageBox::Cancel;
    w.action("Exit1")->trigger();  // menu and toolbar Exit
    Pump();
    w.signalFlow()->closeButton()->click();  // the panel's close button
    Pump();
    w.close();  // the window's close box
    // The three ways of closing each ask once, and none of them closes the window.
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_TRUE(w.isVisible());

    // Still working: the menus run, and the next close goes through.
    w.action("Disconnect1")->trigger();
    Pump();
    // Disconnect applies the texts, and the applied Search caption ends in a space; seeing that
    // caption shows the menu command really ran.
    EXPECT_EQ(w.action("Search1")->text(), "Search... ");
    // No closes without saving, so this fourth question ends the window.
    answer = QMessageBox::No;
    w.action("Exit1")->trigger();
    Pump();
    EXPECT_EQ(asked.size(), 4u);
    EXPECT_FALSE(w.isVisible());
}

}  // namespace
}  // namespace talvo::test
