// File > New, Open... and Save... in the main window, with the file dialogs and questions
// answered by the test.

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "editors/DelayModel.h"
#include "editors/EditorModels.h"
#include "link/Settings.h"
#include "programs/ProgramFile.h"
#include "state/ProgramApply.h"

namespace talvo::test {
namespace {

// Fixture that adds a temporary folder for program files, plus helpers that write, read and build
// records. The folder is removed with each test, so no file carries over from one test to the
// next.
class ProgramFileMenu : public ShellFixture {
protected:
    // Gives the full path of a name inside the test's folder; the file need not exist, so a test
    // can name a file it expects the window to create.
    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    // The ASSERT here returns only from this helper, not from the test, though the failure is
    // still recorded. The QFile closes when it goes out of scope, so the bytes are on disk before
    // the window reads them.
    static void Write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened reads as an empty array, so a missing file simply compares
    // unequal to any expected content.
    static QByteArray Read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Copies exactly kRecordSize bytes, the length a program file must have to be opened.
    static QByteArray Bytes(const RecordImage &r)
    {
        return QByteArray(reinterpret_cast<const char *>(r.data()), kRecordSize);
    }
    // A record with the left delay at 3.50 ms and the name "Bass".
    static RecordImage Delayed()
    {
        // Starts from the decoded default, so only the delay and the name differ from what New
        // gives.
        Program p = DecodeProgram(DefaultProgram());
        p.left.delay = 3.5;
        // The name field is fixed-width and padded with spaces; the copy takes kNameSize
        // characters, so the literal must be at least that long.
        const char name[] = "Bass      ";
        std::copy(name, name + kNameSize, p.name.begin());
        return EncodeProgram(p);
    }
    QString label() { return window().openedFileLabel()->text(); }

    QTemporaryDir dir;
};

TEST_F(ProgramFileMenu, SavingWithoutExtensionWritesVkpWithTheGatheredProgram)
{
    // Builds the application first; the save dialog takes its answer only when it shows.
    window();
    saveChoices = {file("stage")};
    window().onSave();
    // The name was given without an extension, so ".VKP" is appended, and the record's name field
    // takes the file's base name padded with spaces.
    const QByteArray saved = Read(file("stage.VKP"));
    ASSERT_EQ(saved.size(), kRecordSize);
    EXPECT_EQ(saved.left(kNameSize), QByteArray("stage     "));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(told.empty());
}

TEST_F(ProgramFileMenu, DecliningTheOverwriteThenCancellingLeavesTheFile)
{
    Write(file("Main Hall.VKP"), "keep me");
    // A second showing of the dialog finds the list empty and counts as a cancel.
    saveChoices = {file("Main Hall.VKP")};  // then cancelled
    answer = QMessageBox::Cancel;
    window().onSave();
    // Two showings: the first picks the existing file, declining the overwrite shows the dialog
    // again, and the empty second answer ends the save untouched.
    EXPECT_EQ(saveDialogs, 2);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].icon, QMessageBox::Warning);
    EXPECT_EQ(asked[0].caption, "Save file");
    EXPECT_EQ(asked[0].text, file("Main Hall.VKP") + " already exist, Overwrite this file?");
    EXPECT_EQ(asked[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(Read(file("Main Hall.VKP")), QByteArray("keep me"));
}

TEST_F(ProgramFileMenu, AcceptingTheOverwriteReplacesTheFile)
{
    Write(file("Main Hall.VKP"), "old");
    saveChoices = {file("Main Hall.VKP")};
    answer = QMessageBox::Ok;
    window().onSave();
    // The name field comes from the file's base name, here "Main Hall" plus one space of padding.
    EXPECT_EQ(Read(file("Main Hall.VKP")).left(kNameSize), QByteArray("Main Hall "));
}

TEST_F(ProgramFileMenu, AFailedSaveTellsTheOperatorNamingTheFile)
{
    // The folder does not exist, so the write fails and the window must report it with the path.
    const QString path = file("missing/folder/x.VKP");
    saveChoices = {path};
    window().onSave();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(told[0].text.contains(path)) << told[0].text.toStdString();
}

TEST_F(ProgramFileMenu, OpenAppliesTheFileAndNamesItWithoutSending)
{
    Write(file("Bass.VKP"), Bytes(Delayed()));
    Write(file("other.VKP"), QByteArray(5, 'x'));
    // The dialog's selection moves through Bass.VKP and then other.VKP before it closes on
    // Bass.VKP; the fixture records the label after the last move.
    openSelections = {file("Bass.VKP"), file("other.VKP")};
    openChoices = {file("Bass.VKP")};
    window().onOpen();
    // While the dialog is open, the label follows the selection. The five-byte file is no program
    // record, and the test expects it shown with the program name Default.
    EXPECT_EQ(labelWhileOpen, "OPENED FILE:other.VKP   PROGRAM NAME:Default   ");
    EXPECT_EQ(label(), "OPENED FILE:Bass.VKP");
    // The 3.50 ms delay from Delayed() shows as editor position 350.
    EXPECT_EQ(app().editorModels().delay(kLeftChannel).position(), 350);
    // Opening only changes the editors: nothing is queued for the link and sending stays off.
    EXPECT_EQ(app().state().link.pendingFrames.load(), 0);
    EXPECT_EQ(app().state().link.sendEnabled.load(), 0);
    EXPECT_TRUE(told.empty());
}

TEST_F(ProgramFileMenu, AnUnreadableFileTellsTheOperatorAndAppliesNothing)
{
    Write(file("Bass.VKP"), Bytes(Delayed()));
    openChoices = {file("Bass.VKP")};
    window().onOpen();
    // This file was never written, so reading it fails after Bass.VKP has been applied.
    openChoices = {file("gone.VKP")};
    window().onOpen();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].text.contains(file("gone.VKP")));
    // The editors and the label still show Bass.VKP, so a failed open applies nothing.
    EXPECT_EQ(app().editorModels().delay(kLeftChannel).position(), 350);
    EXPECT_EQ(label(), "OPENED FILE:Bass.VKP");
}

class WrongLength : public ProgramFileMenu, public ::testing::WithParamInterface<int> {};

// A file of the wrong length is no program file: it changes nothing (the editors keep what they
// show, the label keeps naming where that came from, nothing is offered for download) and the
// operator is told its length; such a file is not remembered under Open Recent.
TEST_P(WrongLength, ChangesNothingAndSaysItsLength)
{
    int offers = 0;
    // Counts each offer to download the current program, so the test can see whether an open
    // offered one.
    window().setOfferCurrentDownload([&offers] { ++offers; });
    // With the link marked active, the good open below offers a download once, giving the baseline
    // of 1.
    app().state().link.linkActive = kYes;
    Write(file("Bass.VKP"), Bytes(Delayed()));
    openChoices = {file("Bass.VKP")};
    window().onOpen();
    ASSERT_EQ(offers, 1);
    Write(file("odd.VKP"), QByteArray(GetParam(), '\x01'));
    openChoices = {file("odd.VKP")};
    window().onOpen();
    app().state().link.linkActive = 0;
    EXPECT_EQ(offers, 1);
    EXPECT_EQ(app().editorModels().delay(kLeftChannel).position(), 350);
    // The program buffer still holds Bass.VKP's record byte for byte.
    EXPECT_EQ(app().state().programBuffer, Delayed());
    EXPECT_EQ(label(), "OPENED FILE:Bass.VKP");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].icon, QMessageBox::Warning);
    EXPECT_EQ(told[0].text,
              file("odd.VKP") + QStringLiteral(" is not a program file: it is %1 bytes long, and a program "
                                               "file is exactly 112. Nothing was changed.")
                                    .arg(GetParam()));
    // Only the good file is remembered, not the file of the wrong length.
    EXPECT_EQ(Settings::RecentProgramFiles(), QStringList{file("Bass.VKP")});
}

// Lengths of 0, 111 and 113 bytes: an empty file, one byte short and one byte over; the cases are
// named Bytes0, Bytes111 and Bytes113.
INSTANTIATE_TEST_SUITE_P(Lengths, WrongLength, ::testing::Values(0, 111, 113),
                         [](const auto &info) { return "Bytes" + std::to_string(info.param); });

// A program file with a value no editor produces (the kind random bytes give) is refused,
// naming the file and the field, by Open... and by a file named at start-up alike: the editors
// keep what they showed and the file is not remembered.
TEST_F(ProgramFileMenu, AFileWithValuesNoEditorProducesIsRefused)
{
    // Only the gain bytes make this record refused, so the message is expected to name the gain
    // field alone.
    RecordImage garbage = DefaultProgram();
    garbage[10] = 60;                             // mode 60: taken as Stereo, not refused
    garbage[16 + 3] = 110, garbage[16 + 4] = 20;  // left band 1 at +110.20 dB
    Write(file("Bass.VKP"), Bytes(Delayed()));
    Write(file("odd.VKP"), Bytes(garbage));
    // Both ways of opening run through the same checks below.
    const std::vector<std::pair<const char *, std::function<void()>>> ways = {
        {"Open...",
         [this] {
             openChoices = {file("odd.VKP")};
             window().onOpen();
         }},
        {"start-up", [this] { window().OpenProgramFile(file("odd.VKP")); }},
    };
    for (const auto &[way, open] : ways) {
        SCOPED_TRACE(way);
        // Notices are cleared each round, so the size check counts only this way's notice.
        told.clear();
        // Bass.VKP is applied afresh each round, giving a known state to compare against after the
        // refusal.
        window().OpenProgramFile(file("Bass.VKP"));
        const RecordImage before = app().state().programBuffer;
        open();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].icon, QMessageBox::Critical);
        EXPECT_EQ(told[0].text,
                  file("odd.VKP") + QStringLiteral(" is refused: left.peq[0].gain: 110.2 is out of range (-12 to 12)"));
        EXPECT_EQ(app().state().programBuffer, before);
        EXPECT_EQ(app().editorModels().delay(kLeftChannel).position(), 350);
        EXPECT_EQ(label(), "OPENED FILE:Bass.VKP");
        EXPECT_EQ(Settings::RecentProgramFiles(), QStringList{file("Bass.VKP")});
        // A refused file queues nothing for the link.
        EXPECT_EQ(app().state().link.pendingFrames.load(), 0);
    }
}

TEST_F(ProgramFileMenu, NewAppliesTheDefaultProgram)
{
    Write(file("Bass.VKP"), Bytes(Delayed()));
    openChoices = {file("Bass.VKP")};
    window().onOpen();
    // New replaces the opened file: the delay falls back to 0 and the label reads NEW FILE.
    window().onNew();
    EXPECT_EQ(label(), "OPENED FILE:NEW FILE");
    EXPECT_EQ(app().editorModels().delay(kLeftChannel).position(), 0);
}

TEST_F(ProgramFileMenu, Program21RefusesNewAndOpen)
{
    window();
    // With the link active and the current program set to 21, New and Open are both refused with
    // the same notice.
    app().state().link.linkActive = kYes;
    app().state().currentProgram = 21;
    window().onNew();
    window().onOpen();
    // Open is refused before its dialog is shown.
    EXPECT_EQ(openDialogs, 0);
    ASSERT_EQ(told.size(), 2u);
    for (const Prompt &p : told) {
        EXPECT_EQ(p.caption, "DOWNLOAD PROGRAM");
        EXPECT_EQ(p.text, "NO.21 PROGRAM Can not be Refresh... ");
    }
    // The label is as built, with no file named.
    EXPECT_EQ(label(), "OPENED FILE:");
    app().state().link.linkActive = 0;
}

TEST_F(ProgramFileMenu, ShortcutsAreCtrlNOS)
{
    // The actions are found by their object names; each shortcut is Ctrl plus the menu entry's
    // letter.
    EXPECT_EQ(window().action("New1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(window().action("Open1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(window().action("Save1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
}

// The entries of File > Open Recent as the operator sees them when the menu opens.
struct RecentEntry {
    QString text;
    bool enabled;
    QAction *action;
};

// Emitting aboutToShow makes the menu rebuild its entries as it does when the operator opens it.
// Only actions with an object name are kept as entries. If the menu is missing, the test fails and
// gets an empty list.
std::vector<RecentEntry> RecentEntries(MainWindow &window)
{
    QMenu *recent = window.findChild<QMenu *>(QStringLiteral("OpenRecent1"));
    EXPECT_NE(recent, nullptr);
    if (!recent)
        return {};
    emit recent->aboutToShow();
    std::vector<RecentEntry> entries;
    for (QAction *a : recent->actions())
        if (!a->objectName().isEmpty())
            entries.push_back({a->text(), a->isEnabled(), a});
    return entries;
}

TEST_F(ProgramFileMenu, OpenRecentListsOpenedAndSavedFilesNewestFirstAndGreysMissingOnes)
{
    Write(file("Bass.VKP"), Bytes(Delayed()));
    openChoices = {file("Bass.VKP")};
    window().onOpen();
    // Saved after Bass.VKP was opened, so Hall.VKP is newer and comes first.
    saveChoices = {file("Hall")};
    window().onSave();
    openChoices = {file("gone.VKP")};  // unreadable: not remembered
    window().onOpen();

    std::vector<RecentEntry> entries = RecentEntries(window());
    ASSERT_EQ(entries.size(), 2u);
    // Entries are numbered from &1 and show the path with the platform's separators.
    EXPECT_EQ(entries[0].text, "&1 " + QDir::toNativeSeparators(file("Hall.VKP")));
    EXPECT_EQ(entries[1].text, "&2 " + QDir::toNativeSeparators(file("Bass.VKP")));
    EXPECT_TRUE(entries[0].enabled && entries[1].enabled);

    // Once the saved file is removed, its entry stays listed but greyed, while Bass.VKP stays
    // usable.
    QFile::remove(file("Hall.VKP"));
    entries = RecentEntries(window());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].enabled);
    EXPECT_TRUE(entries[1].enabled);
}

TEST_F(ProgramFileMenu, ChoosingARecentFileOpensItAsOpenDoes)
{
    Write(file("Bass.VKP"), Bytes(Delayed()));
    openChoices = {file("Bass.VKP")};
    window().onOpen();
    // New first, so the delay of 350 seen below can only come from the recent entry.
    window().onNew();
    ASSERT_EQ(app().editorModels().delay(kLeftChannel).position(), 0);

    const std::vector<RecentEntry> entries = RecentEntries(window());
    ASSERT_EQ(entries.size(), 1u);
    entries[0].action->trigger();
    // Lets any queued work from the trigger run before the checks.
    Pump();
    // The one dialog was the Open above; choosing a recent file shows none.
    EXPECT_EQ(openDialogs, 1);  // no dialog for a recent file
    EXPECT_EQ(app().editorModels().delay(kLeftChannel).position(), 350);
    EXPECT_EQ(label(), "OPENED FILE:Bass.VKP");
    EXPECT_EQ(app().state().link.pendingFrames.load(), 0);
}

TEST_F(ProgramFileMenu, OpenRecentIsUsableExactlyWhenOpenIs)
{
    QMenu *recent = window().findChild<QMenu *>(QStringLiteral("OpenRecent1"));
    ASSERT_NE(recent, nullptr);
    // The Open Recent menu is enabled and disabled with Open1, in both directions.
    window().action("Open1")->setEnabled(false);
    EXPECT_FALSE(recent->menuAction()->isEnabled());
    window().action("Open1")->setEnabled(true);
    EXPECT_TRUE(recent->menuAction()->isEnabled());
}

TEST_F(ProgramFileMenu, AFileOpenedAtStartUpIsAppliedAndNamedLikeOpen)
{
    Write(file("Bass.VKP"), Bytes(Delayed()));
    // Opening a file at start-up applies it, names it and remembers it as Open does, without a
    // dialog.
    window().OpenProgramFile(file("Bass.VKP"));
    EXPECT_EQ(openDialogs, 0);
    EXPECT_EQ(app().editorModels().delay(kLeftChannel).position(), 350);
    EXPECT_EQ(label(), "OPENED FILE:Bass.VKP");
    EXPECT_EQ(Settings::RecentProgramFiles(), QStringList{file("Bass.VKP")});

    // A missing file at start-up is reported and leaves the editors as they were.
    window().OpenProgramFile(file("gone.VKP"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].text.contains(file("gone.VKP")));
    EXPECT_EQ(app().editorModels().delay(kLeftChannel).position(), 350);
}

}  // namespace
}  // namespace talvo::test
