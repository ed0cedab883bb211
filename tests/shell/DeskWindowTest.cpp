// The desk in the main window: the Edit menu names and takes back the last edit, and the status
// bar says when the room remote serves and opens its window on a click.

#include <QAction>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "editors/DelayModel.h"
#include "editors/DelayWindow.h"
#include "editors/EditorModels.h"
#include "peq/EqImportWindow.h"
#include "remote/RemoteHost.h"
#include "shell/EditHistory.h"
#include "shell/EditorWindows.h"
#include "shell/RemoteWindow.h"
#include "state/AppState.h"
#include "state/ProgramApply.h"
#include "tests/shell/ShellFixture.h"

namespace talvo::test {
namespace {

class DeskWindow : public ShellFixture {};

// Undo uses the platform Undo shortcut, and Redo also accepts Ctrl+Y. A committed delay enables
// Undo and names it. Undoing it brings the delay back to 0, names Redo, and disables Undo, since
// no step is left.
TEST_F(DeskWindow, TheEditMenuNamesTheStepAndUndoTakesItBack)
{
    MainWindow &main = window();
    QAction *undo = main.action("Undo1");
    ASSERT_NE(undo, nullptr);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->shortcut(), QKeySequence(QKeySequence::Undo));
    EXPECT_TRUE(main.action("Redo1")->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Y)));

    app().editorModels().delay(kLeftChannel).CommitPosition(120);
    Pump();
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Left Delay"));
    undo->trigger();
    Pump();
    EXPECT_EQ(app().editorModels().delay(kLeftChannel).position(), 0);
    EXPECT_EQ(main.action("Redo1")->text(), QStringLiteral("Redo Left Delay"));
    EXPECT_FALSE(undo->isEnabled());
}

// Open blocks in the editor's own loop, so the keys are sent from a single-shot timer that runs
// inside it. If the editor never becomes active it is rejected, so Open still returns. The
// expected result {0, 120, 120} comes from Ctrl+Z undoing to 0, Ctrl+Y redoing to 120, and
// Ctrl+Shift+Z finding nothing to redo.
TEST_F(DeskWindow, CtrlZInsideAnOpenEditorWindowUndoesAndRedoesThere)
{
    // The editors are modal: while one is open, only its own window takes keys.
    DelayWindow &editor = app().editorWindows().delay(kLeftChannel);
    DelayModel &delay = app().editorModels().delay(kLeftChannel);
    delay.CommitPosition(120);
    Pump();
    ASSERT_EQ(delay.position(), 120);

    std::vector<int> seen;
    QTimer::singleShot(0, &editor, [&] {
        if (!QTest::qWaitForWindowActive(&editor)) {
            editor.reject();
            return;
        }
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
        Pump();
        seen.push_back(delay.position());
        QTest::keyClick(&editor, Qt::Key_Y, Qt::ControlModifier);
        Pump();
        seen.push_back(delay.position());
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);  // nothing left to redo
        Pump();
        seen.push_back(delay.position());
        editor.accept();
    });
    editor.Open();  // as its block on the panel opens it: returns when it closes
    EXPECT_EQ(seen, (std::vector<int>{0, 120, 120}));
}

// Open, Import EQ and New are each one step. Undoing New restores the opened program, where delay
// 3.5 shows as position 350, together with the imported right band 42.5 Hz, -8.5 dB, Q 5.2.
// Undoing the import restores the default right bands, and undoing Open brings the delay back to
// 0.
TEST_F(DeskWindow, OpenNewAndAnEqImportAreStepsNamedAfterThem)
{
    QTemporaryDir dir;
    Program p = DecodeProgram(DefaultProgram());
    p.left.delay = 3.5;
    const QString program = dir.filePath(QStringLiteral("Bass.VKP"));
    {
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const RecordImage image = EncodeProgram(p);
        // Exactly kRecordSize bytes of the encoded image are written, the size of one program
        // record.
        f.write(reinterpret_cast<const char *>(image.data()), kRecordSize);
    }
    const QString filters = dir.filePath(QStringLiteral("room.txt"));
    {
        QFile f(filters);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Filter Settings file\r\nFilter  1: ON  PK       Fc   42.5 Hz  Gain  -8.5 dB  Q  5.20\r\n");
    }
    MainWindow &main = window();
    EditHistory &history = app().editHistory();

    openChoices = {program};
    main.onOpen();
    Pump();
    EXPECT_EQ(history.undoText(), QStringLiteral("Undo Open Bass.VKP"));
    app().ImportEq(filters, kEqChannelRight);
    Pump();
    EXPECT_EQ(history.undoText(), QStringLiteral("Undo Import EQ"));
    main.onNew();
    Pump();
    EXPECT_EQ(history.undoText(), QStringLiteral("Undo New"));
    EXPECT_EQ(history.stack().size(), 3u);

    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(app().editorModels().delay(kLeftChannel).position(), 350);
    EXPECT_EQ(app().state().peq.rightBands[0], (PeqBand{42.5, -8.5, 5.2}));
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(app().state().peq.rightBands, kDefaultBands);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(app().editorModels().delay(kLeftChannel).position(), 0);
}

// The sign is hidden until the host runs. Port 0 lets the system choose a free one. The page count
// follows clientCountChanged even when the signal is emitted directly. Clicking the sign shows the
// remote window, and stopping the host hides the sign again.
TEST_F(DeskWindow, TheStatusBarSaysWhileTheRemoteServesAndItsSignOpensTheWindow)
{
    MainWindow &main = window();
    main.show();
    Pump();
    QToolButton *sign = main.remoteIndicator();
    ASSERT_NE(sign, nullptr);
    EXPECT_FALSE(sign->isVisibleTo(&main));

    RemoteHost &host = app().remoteHost();
    ASSERT_TRUE(host.Start(QHostAddress(QHostAddress::LocalHost), 0));
    Pump();
    EXPECT_TRUE(sign->isVisibleTo(&main));
    EXPECT_EQ(sign->text(), QStringLiteral("REMOTE ON: 0 pages"));
    emit host.clientCountChanged(2);
    EXPECT_EQ(sign->text(), QStringLiteral("REMOTE ON: 2 pages"));

    EXPECT_FALSE(app().remoteWindow().isVisible());
    sign->click();
    Pump();
    EXPECT_TRUE(app().remoteWindow().isVisible());

    host.Stop();
    Pump();
    EXPECT_FALSE(sign->isVisibleTo(&main));
}

}  // namespace
}  // namespace talvo::test
