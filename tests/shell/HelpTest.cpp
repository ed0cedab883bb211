/*
 * Tests `LocateHelpFile`. It finds VELK.chm in the working directory first and the installation
 * directory second, skips a folder of that name, and finds nothing in the installation directory
 * when no install path is given. Help > Content is then driven through the main window. It opens
 * the file that was found; with none it shows the program's built-in manual window instead. When
 * the opener fails, the one attempt is recorded and no message box follows.
 */
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

#include "ShellFixture.h"
#include "link/Settings.h"
#include "shell/HelpFile.h"
#include "shell/ManualWindow.h"

namespace talvo::test {
namespace {

// Creates an empty file: opening it for writing is enough, and the file closes when `f` leaves
// scope.
void Put(const QString &dir, const char *name = "VELK.chm")
{
    QFile f(QDir(dir).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

struct LookupCase {
    const char *name;
    bool inWorkingDir;
    bool inInstallDir;
    bool installPathSet;
    // `expect` is an index into the `expected` array built in the test.
    int expect;  // 0 none, 1 working directory, 2 installation directory
};

const LookupCase kLookup[] = {
    {"BothPrefersWorkingDir", true, true, true, 1},
    {"OnlyWorkingDir", true, false, true, 1},
    {"OnlyInstallDir", false, true, true, 2},
    {"Neither", false, false, true, 0},
    {"NoInstallPathAndNotInWorkingDir", false, true, false, 0},
};

class HelpLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(HelpLookup, FindsTheFile)
{
    const LookupCase &c = GetParam();
    QTemporaryDir work, install;
    if (c.inWorkingDir)
        Put(work.path());
    if (c.inInstallDir)
        Put(install.path());
    // An empty `QString` stands for an install path that was never set.
    const QString found = LocateHelpFile(work.path(), c.installPathSet ? install.path() : QString());
    const QString expected[] = {QString(), QDir(work.path()).filePath("VELK.chm"),
                                QDir(install.path()).filePath("VELK.chm")};
    EXPECT_EQ(found, expected[c.expect]);
}

INSTANTIATE_TEST_SUITE_P(, HelpLookup, ::testing::ValuesIn(kLookup),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HelpLookupEdge, AFolderNamedLikeTheFileIsNotTheFile)
{
    QTemporaryDir work, install;
    // A directory named VELK.chm in the working directory must be passed over, so the lookup falls
    // through to the installation directory.
    ASSERT_TRUE(QDir(work.path()).mkdir("VELK.chm"));
    Put(install.path());
    EXPECT_EQ(LocateHelpFile(work.path(), install.path()), QDir(install.path()).filePath("VELK.chm"));
}

// Help > Content through the main window: the working directory of the process, then
// `installpath` from the settings.
class HelpContent : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // The current directory is process-wide, so it is saved here and restored in `TearDown`
        // before the fixture's own teardown; otherwise it would leak into later tests.
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(work.path()));
    }
    void TearDown() override
    {
        QDir::setCurrent(previous);
        ShellFixture::TearDown();
    }
    QString previous;
    QTemporaryDir work, install;
};

TEST_F(HelpContent, OpensTheWorkingDirectorysFileFirst)
{
    Put(work.path());
    Put(install.path());
    ASSERT_TRUE(Settings::SetInstallPath(install.path()));
    window().onContent();
    ASSERT_EQ(opened.size(), 1u);
    // Compared as canonical paths so that two spellings of the same file still match.
    EXPECT_EQ(QFileInfo(opened[0]).canonicalFilePath(), QFileInfo(work.filePath("VELK.chm")).canonicalFilePath());
    EXPECT_TRUE(told.empty());
}

TEST_F(HelpContent, OpensTheInstallationsFileWhenTheWorkingDirectoryHasNone)
{
    Put(install.path());
    ASSERT_TRUE(Settings::SetInstallPath(install.path()));
    window().onContent();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QDir(install.path()).filePath("VELK.chm"));
}

// Without a help file the program's own manual opens: the user guide with its pictures, from
// inside the program, whatever the working directory holds.
TEST_F(HelpContent, WithoutTheFileShowsTheProgramsOwnManual)
{
    ASSERT_TRUE(Settings::SetInstallPath(install.path()));
    window().onContent();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(told.empty());
    ManualWindow *manual = window().manualWindow();
    ASSERT_NE(manual, nullptr);
    EXPECT_TRUE(manual->isVisible());
    const QTextDocument *text = manual->browser()->document();
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("TALVO Control: user guide")));
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("The amplifier's memory")));
    const QVariant picture =
        manual->browser()->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("main-window.png")));
    // The image resource must decode, showing the manual's pictures come with the program.
    EXPECT_FALSE(QImage::fromData(picture.toByteArray()).isNull());
    // Asked again, the same window comes back to the front.
    window().onContent();
    EXPECT_EQ(window().manualWindow(), manual);
    manual->close();
}

TEST_F(HelpContent, NoViewerForTheFileShowsNothing)
{
    Put(work.path());
    // The opener is made to fail: the attempt is still recorded once, and no message box follows
    // it.
    openSucceeds = false;
    window().onContent();
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(told.empty());
}

}  // namespace
}  // namespace talvo::test
