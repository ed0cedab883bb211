// The desk in the main window: the Edit menu names and takes back the last edit, and the status
// bar says when the room remote serves and opens its window on a click.

#include <QAction>
#include <QHostAddress>
#include <QToolButton>

#include <gtest/gtest.h>

#include "editors/DelayModel.h"
#include "editors/EditorModels.h"
#include "remote/RemoteHost.h"
#include "shell/EditHistory.h"
#include "shell/RemoteWindow.h"
#include "state/ProgramApply.h"
#include "tests/shell/ShellFixture.h"

namespace talvo::test {
namespace {

class DeskWindow : public ShellFixture {};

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
