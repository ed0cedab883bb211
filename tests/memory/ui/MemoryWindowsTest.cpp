// The memory window, the manage window and the program-name dialog as the operator meets them:
// inside the whole application on a simulated amplifier, the dialogs answered by the test.

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "devices/ConnectProcedure.h"
#include "link/Connection.h"
#include "link/Link.h"
#include "memory/MemoryController.h"
#include "memory/MemoryWindows.h"
#include "programs/Windows1252.h"
#include "tests/devices/ui/AppOnSimBus.h"

namespace talvo::test {
namespace {

// Builds a record without decoding: the name bytes are copied to the start of the default program,
// and byte 12 is set to the slot number. Everything else stays at its default.
RecordImage Named(const char *name, int slot)
{
    RecordImage r = DefaultProgram();
    const auto bytes = ProgramNameBytes(QString::fromLatin1(name));
    std::copy(bytes.begin(), bytes.end(), r.begin());
    r[12] = static_cast<std::uint8_t>(slot);
    return r;
}

TEST(ProgramNameDialog, ClosedWithoutOkAcceptsNothingButKeepsTheName)
{
    ProgramNameDialog dialog;
    ProgramNameState state;
    state.muteOption = 1;
    WhenShown(&dialog, [](QDialog *d) {
        auto *dlg = static_cast<ProgramNameDialog *>(d);
        dlg->nameEdit()->setText(QStringLiteral("Typed"));
        dlg->volumeButton()->setChecked(true);
        // The dialog is closed with reject(), neither OK nor Cancel, after the text was edited and
        // the volume option picked.
        dlg->reject();
    });
    dialog.Ask(state);
    EXPECT_EQ(state.nameAccepted, 0);
    // The option chosen before the close is dropped (the state keeps 1), while the typed name
    // stays in the state.
    EXPECT_EQ(state.muteOption, 1);
    EXPECT_EQ(state.name, QStringLiteral("Typed"));
}

// Its Cancel accepts nothing and says it was cancelled (the download then sends nothing); OK
// after it clears that again.
TEST(ProgramNameDialog, CancelAcceptsNothingAndSaysSo)
{
    ProgramNameDialog dialog;
    ProgramNameState state;
    WhenShown(&dialog, [](QDialog *d) { static_cast<ProgramNameDialog *>(d)->cancelButton()->click(); });
    dialog.Ask(state);
    EXPECT_EQ(state.nameAccepted, 0);
    EXPECT_TRUE(state.nameCancelled);
    EXPECT_EQ(dialog.cancelButton()->objectName(), QStringLiteral("cancelButton"));
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
    // The same state is asked again; OK must clear the nameCancelled flag left by the first ask.
    WhenShown(&dialog, [](QDialog *d) { static_cast<ProgramNameDialog *>(d)->okButton()->click(); });
    dialog.Ask(state);
    EXPECT_EQ(state.nameAccepted, kYes);
    EXPECT_FALSE(state.nameCancelled);
}

TEST(ProgramNameDialog, OkTakesTheChosenOptionAndTheCurrentDownloadOffersOnlyMute)
{
    ProgramNameDialog dialog;
    ProgramNameState state;
    WhenShown(&dialog, [](QDialog *d) {
        auto *dlg = static_cast<ProgramNameDialog *>(d);
        // The volume option is chosen, so the mute option ends up at 0.
        dlg->volumeButton()->setChecked(true);
        dlg->okButton()->click();
    });
    dialog.Ask(state);
    EXPECT_EQ(state.nameAccepted, kYes);
    EXPECT_EQ(state.muteOption, 0);
    // The name field was not touched, so the state's own name comes back.
    EXPECT_EQ(state.name, QStringLiteral("Memory123"));

    // As the current-program download shows it: "Mute" ticked, the volume option not offered.
    state.muteTicked = true;
    // The volume option is turned off for this ask and "Mute" is pre-ticked. The callback reads
    // the buttons as shown, before OK.
    state.volumeEnabled = false;
    bool volumeEnabled = true;
    bool muteChecked = false;
    WhenShown(&dialog, [&](QDialog *d) {
        auto *dlg = static_cast<ProgramNameDialog *>(d);
        volumeEnabled = dlg->volumeButton()->isEnabled();
        muteChecked = dlg->muteButton()->isChecked();
        dlg->okButton()->click();
    });
    dialog.Ask(state);
    EXPECT_FALSE(volumeEnabled);
    EXPECT_TRUE(muteChecked);
    EXPECT_EQ(state.muteOption, 1);
}

// The save dialog of the memory window and of the manage window leaves the overwrite question to
// the program, which asks it once the extension is added: Qt's own would make it twice.
TEST(MemoryFileDialogs, TheSaveDialogAsksNoOverwriteQuestionOfItsOwn)
{
    bool asksItself = true;
    bool seen = false;
    // Finds the modal file dialog once it is up, records whether it would ask its own overwrite
    // question, and rejects it so that save() returns.
    const auto look = [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return false;
        seen = true;
        asksItself = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        dialog->reject();
        return true;
    };
    // Checks every 5 ms, up to 501 times; each timer fires inside the modal loop of the blocking
    // save() below.
    std::function<void(int)> poll = [&](int triesLeft) {
        QTimer::singleShot(5, [&, triesLeft] {
            if (!look() && triesLeft > 0)
                poll(triesLeft - 1);
        });
    };
    poll(500);
    const auto [path, filter] = MemoryFileDialogs::Defaults().save(nullptr, QStringLiteral("Save"),
                                                                   {QStringLiteral("VELK File(*.DMP) (*.DMP)")});
    ASSERT_TRUE(seen);
    // The rejected dialog yields an empty path.
    EXPECT_TRUE(path.isEmpty());
    EXPECT_FALSE(asksItself);
}

class ManageWindowTest : public ::testing::Test {
protected:
    // The file dialogs and message boxes are replaced with scripted ones. "Open" returns openPath,
    // "Save" returns savePath with filter index 0, every question is recorded and answered with
    // answerOk, and every notice is recorded.
    void SetUp() override
    {
        MemoryFileDialogs dialogs;
        dialogs.open = [this](QWidget *, const QString &, const QString &) { return openPath; };
        dialogs.save = [this](QWidget *, const QString &, const QStringList &) { return std::pair{savePath, 0}; };
        window.SetFileDialogs(dialogs);
        window.SetAsk([this](QWidget *, const QString &caption, const QString &text) {
            asked << caption + QStringLiteral(" | ") + text;
            return answerOk;
        });
        window.SetTell([this](QWidget *, const QString &, const QString &text) { told << text; });
    }

    QTemporaryDir dir;
    ManageWindow window;
    QString openPath;
    QString savePath;
    bool answerOk = true;
    QStringList asked;
    QStringList told;
};

TEST_F(ManageWindowTest, NewModifyAndSaveAsWriteTheMemoryFile)
{
    // Starts a new memory image, then edits slot 2. refreshButtons() is called by hand so that
    // Modify is enabled before it is clicked.
    window.button("dxButton1")->click();  // New
    window.SelectRow(2);
    window.nameEdit()->setText(QStringLiteral("Hall"));
    window.refreshButtons();
    ASSERT_TRUE(window.button("dxButton7")->isEnabled());
    window.button("dxButton7")->click();  // Modify
    EXPECT_EQ(asked, QStringList{QStringLiteral("Memory Precinct Manage | Modify current Program Name?")});
    // The grid is zero-based: row 1 is slot 2, whose number cell now carries "[###]" and whose
    // name is padded to 10 characters.
    EXPECT_EQ(window.grid()->item(1, 0)->text(), QStringLiteral("2[###]"));
    EXPECT_EQ(window.grid()->item(1, 1)->text(), QStringLiteral("Hall      "));

    // With no extension given, ".DMP" is appended before the file is written.
    savePath = dir.filePath(QStringLiteral("prepared"));  // no extension: .DMP added
    window.SaveMemoryAsClick();
    MemoryImage saved;
    ASSERT_TRUE(ReadMemoryFile(savePath + QStringLiteral(".DMP"), saved).ok());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(saved[1].data()), 10), QByteArray("Hall      "));
    // Slot 1 keeps the record "New" put there.
    EXPECT_EQ(saved[0], NewSlotRecord());
    EXPECT_TRUE(told.isEmpty());
}

TEST_F(ManageWindowTest, DeleteBlanksTheRowAndDisablesModifyAndDelete)
{
    window.NewClick();
    window.SelectRow(4);
    window.refreshButtons();
    // This is the Delete button, clicked on slot 4 after "New".
    window.button("dxButton5")->click();  // Delete
    EXPECT_EQ(asked, QStringList{QStringLiteral("Memory Precinct Manage | Delete current Program?")});
    // Row 3 is slot 4, which is back to its bare number.
    EXPECT_EQ(window.grid()->item(3, 0)->text(), QStringLiteral("4"));
    window.refreshButtons();
    // After a delete, with no program in the slot, neither Modify nor Delete is offered for it.
    EXPECT_FALSE(window.button("dxButton5")->isEnabled());
    EXPECT_FALSE(window.button("dxButton7")->isEnabled());
}

TEST_F(ManageWindowTest, ADeclinedOverwriteWritesNothing)
{
    window.NewClick();
    savePath = dir.filePath(QStringLiteral("old.DMP"));
    WriteAll(savePath, QByteArray("keep"));
    // An existing file, with the overwrite question answered no.
    answerOk = false;
    window.SaveMemoryAsClick();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Save file | ") + savePath +
                                 QStringLiteral(" already exist, Overwrite this file?")});
    // The question names the full path, and the old contents are left untouched.
    EXPECT_EQ(ReadAll(savePath), QByteArray("keep"));
}

TEST_F(ManageWindowTest, AProgramFileOfTheWrongLengthIsNotAddedAndTheOperatorIsTold)
{
    window.NewClick();
    window.SelectRow(3);
    openPath = dir.filePath(QStringLiteral("odd.VKP"));
    // A 100-byte program file is opened for slot 3.
    WriteAll(openPath, QByteArray(100, '\x01'));
    window.AddClick();
    EXPECT_EQ(window.manage().slot(3), NewSlotRecord());
    ASSERT_EQ(told.size(), 1);
    // A single notice is shown, and it names the wrong length.
    EXPECT_TRUE(told[0].contains(QStringLiteral("100"))) << told[0].toStdString();
}

class MemoryInApp : public AppOnSimBus {
protected:
    // Tools > Connect to ID 1 on a bus whose amplifier holds these programs.
    void ConnectTo(std::vector<std::pair<int, RecordImage>> programs, int running)
    {
        // All 20 slots are blanked except the given ones; the connect then goes through the
        // application's own controllers, link first.
        sim::AmplifierConfig config = Amp(1);
        config.slotRecords.fill(BlankSlotRecord());
        for (const auto &[slot, record] : programs)
            config.slotRecords[slot - 1] = record;
        config.runningProgram = running;
        Start({config});
        ASSERT_TRUE(app().linkController().ConnectLinkSteps());
        ConnectRequest request;
        request.id = 1;
        ASSERT_TRUE(app().connectController().Connect(request));
    }
};

TEST_F(MemoryInApp, FileMemoryOpensTheWindowAndRefreshFillsTheGrid)
{
    ConnectTo({{3, Named("Hall", 3)}}, 3);
    MemoryWindow &window = app().memoryWindow();
    QString heading;
    bool buttonsOnline = false;
    bool timerWhileShown = false;
    // The timer is idle before the window is first shown.
    EXPECT_FALSE(window.findChild<QTimer *>(QStringLiteral("Timer1"))->isActive());
    // Runs once the window is up: it samples the heading, a transfer button and the timer,
    // refreshes fully, then closes with OK.
    WhenShown(&window, [&](QDialog *) {
        heading = window.heading()->text();
        buttonsOnline = window.button(1)->isEnabled();
        timerWhileShown = window.findChild<QTimer *>(QStringLiteral("Timer1"))->isActive();
        window.onRefreshClicked();  // Refresh, to its end
        window.button(8)->click();  // OK
    });
    main().action("Memory1")->trigger();
    // Pumps until the window appears (at most 200 rounds), then until it has closed.
    for (int i = 0; i < 200 && !window.isVisible(); ++i)
        Pump();
    while (window.isVisible())
        Pump();

    EXPECT_EQ(heading, QStringLiteral("Amplifier current Program is NO.3"));
    EXPECT_TRUE(buttonsOnline);
    // The buttons' timer ran while the window was shown and sleeps now that it is closed.
    EXPECT_TRUE(timerWhileShown);
    EXPECT_FALSE(window.findChild<QTimer *>(QStringLiteral("Timer1"))->isActive());
    // Slot 3 holds "Hall" and is the running program, and its row reads "3[√]". Slot 4 is blank,
    // so it shows only its number and no name.
    EXPECT_EQ(window.CellText(3, 0), QStringLiteral("3[√]"));
    EXPECT_EQ(window.CellText(3, 1), QStringLiteral("Hall      "));
    EXPECT_EQ(window.CellText(4, 0), QStringLiteral("4"));
    EXPECT_EQ(window.CellText(4, 1), QString());
    EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();

    // Offline, the timer disables the seven transfer buttons.
    app().state().link.linkActive = 0;
    window.refreshButtons();
    for (int n = 1; n <= 7; ++n)
        EXPECT_FALSE(window.button(n)->isEnabled()) << n;
    // Button 8 is OK, which stays usable offline.
    EXPECT_TRUE(window.button(8)->isEnabled());
}

// The rows and the heading are the connected amplifier's: after a connect to another amplifier,
// a disconnect or a lost port they no longer show what was read from the one before, and the
// window opened again after the address moved without either (as a search leaves it) does not
// show them either.
struct ForgetCase {
    const char *name;
    // The change made after the rows were filled, given both the test fixture and the application.
    std::function<void(AppOnSimBus &, Application &)> change;
    const char *heading;  // the heading afterwards
    bool reopen;          // File > Memory... again afterwards (else the window stays as it is)
};

// Brings line() into the public interface so the PortLost case, which gets only an AppOnSimBus,
// can reach it through a cast.
class MemoryRowsAfter : public MemoryInApp, public ::testing::WithParamInterface<ForgetCase> {
public:
    using AppOnSimBus::line;
};

TEST_P(MemoryRowsAfter, AreClearedWithTheHeading)
{
    // ID 1 runs program 3, with "Hall" in slot 3. ID 2 holds no programs and runs program 7, so
    // any row or heading that survives the change is visibly ID 1's.
    sim::AmplifierConfig first = Amp(1);
    first.slotRecords.fill(BlankSlotRecord());
    first.slotRecords[2] = Named("Hall", 3);
    first.runningProgram = 3;
    sim::AmplifierConfig second = Amp(2);
    second.slotRecords.fill(BlankSlotRecord());
    second.runningProgram = 7;
    Start({first, second});
    ASSERT_TRUE(app().linkController().ConnectLinkSteps());
    ConnectRequest request;
    request.id = 1;
    ASSERT_TRUE(app().connectController().Connect(request));
    MemoryWindow &window = app().memoryWindow();
    // The window is prepared without being shown, and then filled by the controller's Refresh.
    window.PrepareToShow();
    ASSERT_TRUE(app().memoryController().Refresh().ok);
    ASSERT_EQ(window.CellText(3, 0), QStringLiteral("3[√]"));
    ASSERT_EQ(window.heading()->text(), QStringLiteral("Amplifier current Program is NO.3"));

    GetParam().change(*this, app());
    // Lets the change's signals reach the window before it is checked.
    Pump();
    if (GetParam().reopen)
        window.PrepareToShow();  // without a Refresh

    // Each slot's row is back to its number, with no marker and no name.
    for (int slot = 1; slot <= kMemorySlotCount; ++slot) {
        EXPECT_EQ(window.CellText(slot, 0), QString::number(slot)) << slot;
        EXPECT_EQ(window.CellText(slot, 1), QString()) << slot;
    }
    EXPECT_EQ(window.heading()->text(), QString::fromUtf8(GetParam().heading));
}

INSTANTIATE_TEST_SUITE_P(
    MemoryInApp, MemoryRowsAfter,
    ::testing::Values(
        ForgetCase{"ConnectToAnotherId",
                   [](AppOnSimBus &, Application &app) {
                       ConnectRequest request;
                       request.id = 2;
                       ASSERT_TRUE(app.connectController().Connect(request));
                   },
                   "Amplifier current Program is NO. 7", false},  // as the connect writes it
        ForgetCase{"Disconnect", [](AppOnSimBus &, Application &app) { app.mainWindow().onDisconnect(); }, "", false},
        ForgetCase{"PortLost",
                   [](AppOnSimBus &test, Application &app) {
                       static_cast<MemoryRowsAfter &>(test).line().hangUp();
                       // Waits for the application to notice the hang-up, up to 500 rounds of
                       // pumping.
                       for (int i = 0; i < 500 && !app.link().PortLost(); ++i) {
                           app.link().WaitPumping(10);
                       }
                       ASSERT_TRUE(app.link().PortLost());
                   },
                   "", false},
        ForgetCase{"AddressMovedThenReopened",
                   [](AppOnSimBus &, Application &app) { app.state().link.outFrame.address = 9; }, "", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MemoryInApp, OpenWhileConnectedOffersTheDownloadAndNamesTheProgram)
{
    ConnectTo({{2, Named("Two", 2)}}, 2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Venue.VKP"));
    // The file holds a program named "Venue Hall" for slot 255. The running program on the
    // amplifier is 2.
    ASSERT_TRUE(WriteRecordFile(path, Named("Venue Hall", 255)).ok());
    QStringList asked;
    ShellPrompts &p = main().prompts();
    p.chooseOpenFile = [&path](QWidget *, const std::function<void(const QString &)> &) { return path; };
    p.ask = [&asked](QWidget *, QMessageBox::Icon, const QString &caption, const QString &text,
                     QMessageBox::StandardButtons) {
        asked << caption + QStringLiteral(" | ") + text;
        // Every question is answered No.
        return QMessageBox::No;
    };

    main().onOpen();

    // Opening the file while connected asks just one question: whether to download into the
    // running program, 2.
    EXPECT_EQ(asked, QStringList{QStringLiteral("DOWNLOAD PROGRAM | Do you Refresh NO.2 PROGRAM?")});
    // Even though the answer was No, the name dialog's state has taken the opened program's name.
    EXPECT_EQ(app().memoryController().nameDialog().name, QStringLiteral("Venue Hall"));
    EXPECT_TRUE(main().action("Open1")->isEnabled());
}

}  // namespace
}  // namespace talvo::test
