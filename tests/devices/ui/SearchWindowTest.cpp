// The Search window: its grid and ranges, a search listing what answered, and "OK" during a
// running search, on simulated amplifiers through Tools > Search.

#include <algorithm>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include "AppOnSimBus.h"
#include "devices/BusSearch.h"
#include "devices/ConnectWindow.h"
#include "devices/FleetWindow.h"
#include "devices/SearchWindow.h"
#include "link/Link.h"
#include "memory/MemoryFile.h"

namespace talvo::test {
namespace {

// A search of a range and a backup of each amplifier found are hundreds of frames on the line:
// they run twice as fast as the other procedures. The clock waits for a late thread (holds), so
// a loaded machine costs time here, never a reply window.
constexpr double kSearchSpeed = 2 * testing::kProcedureSpeed;

using SearchWindowTest = AppOnSimBus;

// Tools > Search with the window answered by `press` once it is up; the window is closed
// afterwards if `press` left it open, so that nothing hangs.
void SearchThroughTheMenu(MainWindow &main, SearchWindow &w, std::function<void()> press)
{
    WhenShown(&w, [&w, press](QDialog *) {
        press();
        if (w.isVisible())
            w.reject();
    });
    main.onSearch();
}

TEST_F(SearchWindowTest, GridRangesAndButtons)
{
    Start();
    SearchWindow &w = app().searchWindow();
    EXPECT_EQ(w.objectName(), "TForm18");
    EXPECT_EQ(w.windowTitle(), "Search Amplifier");
    QTableWidget *grid = w.findChild<QTableWidget *>("StringGrid1");
    ASSERT_EQ(grid, w.grid());
    EXPECT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(grid->rowCount(), 255);  // under the fixed header row
    EXPECT_EQ(w.CellText(0, 0), "Device Count");
    EXPECT_EQ(w.CellText(0, 1), "ID+Message");
    EXPECT_EQ(w.CellText(0, 2), "Name / Firmware / Mode / Program");
    const char *captions[] = {"1~64", "65~128", "129~192", "193~255"};
    for (int i = 0; i < 4; ++i) {
        QRadioButton *radio = w.findChild<QRadioButton *>(QStringLiteral("RadioButton%1").arg(i + 1));
        ASSERT_TRUE(radio);
        EXPECT_EQ(radio->text(), captions[i]);
        EXPECT_EQ(radio->isChecked(), i == 0);
    }
    EXPECT_EQ(w.findChild<QPushButton *>("dxButton1")->text(), "Search");
    EXPECT_EQ(w.findChild<QPushButton *>("dxButton2")->text(), "OK");
    QPushButton *backUpAll = w.findChild<QPushButton *>("dxButton3");
    ASSERT_EQ(backUpAll, w.backUpAllButton());
    EXPECT_EQ(backUpAll->text(), "Back Up All...");
    EXPECT_FALSE(backUpAll->isEnabled());  // nothing found yet
    w.rangeButton(3)->setChecked(true);
    EXPECT_EQ(w.RangeIndex(), 3);
}

TEST_F(SearchWindowTest, ASearchOfTheFirstRangeListsAmplifiers3And7)
{
    Start({Amp(3), Amp(7)});
    Clock::setSpeed(kSearchSpeed);
    SearchWindow &w = app().searchWindow();
    LinkState &s = app().state().link;
    s.outFrame.address = 12;
    std::vector<bool> searchEnabledDuring;
    QObject::connect(main().progressBar(), &QProgressBar::valueChanged, &w, [&](int value) {
        if (value == 3)
            searchEnabledDuring.push_back(w.searchButton()->isEnabled());
    });

    bool enabledAfter = false;
    SearchThroughTheMenu(main(), w, [&] {
        w.searchButton()->click();  // returns when the search is over
        enabledAfter = w.searchButton()->isEnabled();
        w.okButton()->click();
    });

    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(searchEnabledDuring, std::vector<bool>{false});
    EXPECT_TRUE(enabledAfter);
    EXPECT_EQ(w.CellText(1, 0), "1");
    EXPECT_EQ(w.CellText(1, 1), "3........OK");
    EXPECT_EQ(w.CellText(2, 0), "2");
    EXPECT_EQ(w.CellText(2, 1), "7........OK");
    EXPECT_EQ(w.CellText(3, 0), "");
    EXPECT_EQ(w.CellText(3, 1), "No device...");
    EXPECT_EQ(w.CellText(4, 1), "");
    EXPECT_EQ(w.CellText(0, 0), "Device Count");
    // After the search the link is as it was; closing selects row 1 and the bar is back at 0.
    EXPECT_EQ(s.outFrame.address, 12);
    EXPECT_EQ(s.linkActive, 0);
    EXPECT_EQ(w.SelectedRow(), 1);
    EXPECT_EQ(main().progressBar()->value(), 0);
    EXPECT_EQ(app().searchController().Found(), (std::vector<int>{3, 7}));
    // The grid keeps its contents for the next opening.
    w.show();
    Pump();
    EXPECT_EQ(w.CellText(2, 1), "7........OK");
    w.reject();
}

TEST(FoundDetails, ShowsWhatIsKnownOfAnAmplifierFound)
{
    struct Case {
        FoundDetails details;
        const char *text;
    };
    const Case cases[] = {
        {{}, "-"},
        {{QStringLiteral("Stage left")}, "Stage left"},
        {{QStringLiteral(" Sub bass "), 1, 2, 0, 3}, "Sub bass  VS-1.2  Stereo  P3"},
        {{QString(), 2, 0, 1, 0}, "VS-2.0  Bridge"},
        {{QStringLiteral("Tower"), -1, 0, 2, 21}, "Tower  Mono  P21"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FoundDetailsText(c.details), QString::fromLatin1(c.text));
}

TEST_F(SearchWindowTest, EachAmplifierFoundShowsWhatIsKnownOfIt)
{
    Start({Amp(3), Amp(7)});
    Clock::setSpeed(kSearchSpeed);
    SearchWindow &w = app().searchWindow();
    w.SetDetails([](int id) {
        FoundDetails d;
        if (id == 7) {
            d.name = QStringLiteral("Stage right");
            d.firmwareMajor = 1;
            d.firmwareMinor = 4;
            d.mode = 1;
            d.program = 5;
        }
        return d;
    });
    SearchThroughTheMenu(main(), w, [&] {
        w.searchButton()->click();
        w.okButton()->click();
    });
    EXPECT_EQ(w.CellText(1, 2), "-");
    EXPECT_EQ(w.CellText(2, 1), "7........OK");
    EXPECT_EQ(w.CellText(2, 2), "Stage right  VS-1.4  Bridge  P5");
    EXPECT_EQ(w.CellText(3, 2), "");
}

TEST_F(SearchWindowTest, OkDuringARunningSearchStopsItAndClosesTheWindow)
{
    Start({Amp(2)});
    // ID 2 must be found in its own step, for "OK" to come there.
    Clock::setSpeed(kSearchSpeed);
    SearchWindow &w = app().searchWindow();
    LinkState &s = app().state().link;
    s.outFrame.address = 40;
    s.outFrame.subAddressHigh = 1;
    s.outFrame.subAddressLow = 44;

    // "OK" pressed while the search waits for the answers to ID 2, once it has been listed.
    int highestProgress = 0;
    QObject::connect(main().progressBar(), &QProgressBar::valueChanged, &w, [&](int value) {
        if (value < 100)
            highestProgress = std::max(highestProgress, value);
    });
    QObject::connect(&app().searchController(), &SearchController::deviceFound, &w,
                     [&w](int) { QTimer::singleShot(0, w.okButton(), &QPushButton::click); });
    bool returnedWhileOpen = true;
    SearchThroughTheMenu(main(), w, [&] {
        w.searchButton()->click();  // returns once the search has stopped
        returnedWhileOpen = w.isVisible();
    });

    EXPECT_FALSE(returnedWhileOpen);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(app().searchController().WasStopped());
    EXPECT_FALSE(app().searchController().IsSearching());
    EXPECT_EQ(app().searchController().Found(), std::vector<int>{2});
    // Stopped within a step or two of ID 2, not at the end of the range (progress 90).
    EXPECT_LE(highestProgress, 7);
    EXPECT_EQ(main().progressBar()->value(), 0);
    EXPECT_TRUE(w.searchButton()->isEnabled());
    EXPECT_EQ(w.CellText(1, 1), "2........OK");
    // The link as it was before the search.
    EXPECT_EQ(s.outFrame.address, 40);
    EXPECT_EQ(s.outFrame.subAddressHigh, 1);
    EXPECT_EQ(s.outFrame.subAddressLow, 44);
    EXPECT_EQ(s.linkActive, 0);
    EXPECT_EQ(s.sendEnabled.load(), 1);
}

// Search (the address saved is 3), connect to ID 9, open Search again to look at the list and
// press "OK": the address stays 9, so that every later edit goes to the amplifier connected.
TEST_F(SearchWindowTest, OkAfterConnectingElsewhereKeepsTheConnectedAddress)
{
    Start({Amp(9)});
    SearchWindow &w = app().searchWindow();
    LinkState &s = app().state().link;
    s.outFrame.address = 3;
    const double connectSpeed = Clock::speed();
    Clock::setSpeed(40);  // nothing needs to be found in 193..255
    SearchThroughTheMenu(main(), w, [&w] {
        w.rangeButton(3)->setChecked(true);
        w.searchButton()->click();
        w.okButton()->click();
    });
    ASSERT_EQ(s.outFrame.address, 3);
    Clock::setSpeed(connectSpeed);

    ConnectWindow &c = app().connectWindow();
    WhenShown(&c, [&c](QDialog *) {
        c.idSpin()->setValue(9);
        c.connectButton()->click();
        if (c.isVisible())
            c.reject();
    });
    main().onConnect();
    ASSERT_EQ(s.linkActive, kYes);
    ASSERT_EQ(s.outFrame.address, 9);

    SearchThroughTheMenu(main(), w, [&w] { w.okButton()->click(); });
    EXPECT_EQ(s.outFrame.address, 9);
    EXPECT_EQ(s.linkActive, kYes);
    EXPECT_EQ(main().idLabel()->text(), "ID:9");
    // Closing it by its close box, the same.
    SearchThroughTheMenu(main(), w, [&w] { w.reject(); });
    EXPECT_EQ(s.outFrame.address, 9);
}

// An amplifier with one program in slot 1: a short backup.
sim::AmplifierConfig OneProgramAmp(int id)
{
    sim::AmplifierConfig config = Amp(id);
    config.slotRecords.fill(BlankSlotRecord());
    config.slotRecords[0] = sim::DemoSlots()[0];
    return config;
}

struct BackUpAllSeen {
    bool backUpAllEnabled = false;
    QString caption;
    QStringList rows;  // "ID result"
    bool stopEnabledAtEnd = true;
    bool progressFull = false;
    QList<int> progress;  // every value the bar took, in order
    QString heading;      // the heading at the end
};

// Tools > Search, a search of 1..64, "Back Up All..." into `folder`, the fleet window watched
// until its run is over and then closed, "OK".
BackUpAllSeen SearchAndBackUpAll(Application &app, const QString &folder)
{
    BackUpAllSeen seen;
    SearchWindow &w = app.searchWindow();
    FleetWindow &fleet = app.fleetWindow();
    app.mainWindow().prompts().chooseFolder = [folder](QWidget *, const QString &) { return folder; };
    bool over = false;
    std::function<void()> watch = [&] {
        if (!fleet.closeButton()->isEnabled()) {
            QTimer::singleShot(20, &fleet, watch);
            return;
        }
        seen.caption = fleet.windowTitle();
        for (int row = 0; row < fleet.summary()->rowCount(); ++row)
            seen.rows << fleet.summary()->item(row, 0)->text() + u' ' + fleet.summary()->item(row, 1)->text();
        seen.stopEnabledAtEnd = fleet.stopButton()->isEnabled();
        seen.progressFull = fleet.progress()->value() == fleet.progress()->maximum();
        seen.heading = fleet.heading()->text();
        fleet.closeButton()->click();
        over = true;
    };
    SearchThroughTheMenu(app.mainWindow(), w, [&] {
        w.searchButton()->click();
        seen.backUpAllEnabled = w.backUpAllButton()->isEnabled();
        WhenShown(&fleet, [&](QDialog *) { watch(); });
        const QMetaObject::Connection bar =
            QObject::connect(fleet.progress(), &QProgressBar::valueChanged, [&](int value) { seen.progress << value; });
        w.backUpAllButton()->click();
        // Only a hang ends here: the backup runs on the tests' fast clock in seconds, and a
        // minute of real time is many times that on a loaded machine.
        QElapsedTimer waited;
        waited.start();
        while (!over && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(over) << "the backup did not end";
        QObject::disconnect(bar);
        w.okButton()->click();
    });
    return seen;
}

MemoryImage SlotsOf(const sim::Amplifier &amp)
{
    MemoryImage image;
    for (int i = 1; i <= kMemorySlotCount; ++i)
        image[i - 1] = amp.slot(i);
    return image;
}

TEST_F(SearchWindowTest, BackUpAllWritesAMemoryFileForEachAmplifierFound)
{
    Start({OneProgramAmp(3), OneProgramAmp(7)});
    Clock::setSpeed(kSearchSpeed);
    QTemporaryDir dir;

    const BackUpAllSeen seen = SearchAndBackUpAll(app(), dir.path());
    line().stop();

    EXPECT_TRUE(seen.backUpAllEnabled);
    EXPECT_EQ(seen.caption, "Back Up All");
    EXPECT_EQ(seen.rows, (QStringList{"3 done", "7 done"}));
    EXPECT_FALSE(seen.stopEnabledAtEnd);
    EXPECT_TRUE(seen.progressFull);
    // The bar moves with every slot of every amplifier, never back: some forty steps for two
    // amplifiers of twenty slots, the first of them well before the first amplifier is done.
    EXPECT_GE(seen.progress.size(), 40) << seen.progress.size();
    EXPECT_TRUE(std::is_sorted(seen.progress.begin(), seen.progress.end()));
    ASSERT_FALSE(seen.progress.isEmpty());
    EXPECT_LT(seen.progress.first(), 100);
    const int port = app().state().link.portNumber;
    const QStringList files{QStringLiteral("COM%1-ID003.DMP").arg(port), QStringLiteral("COM%1-ID007.DMP").arg(port)};
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
    for (std::size_t i = 0; i < 2; ++i) {
        MemoryImage image;
        ASSERT_TRUE(ReadMemoryFile(dir.filePath(files[static_cast<int>(i)]), image).ok());
        EXPECT_EQ(image, SlotsOf(line().bus().amplifier(i))) << i;
        EXPECT_FALSE(line().bus().amplifier(i).connected());
    }
    // The program's own link has the port back.
    EXPECT_TRUE(app().link().IsPortOpen());
}

// ID 7 answers the search and the connect but none of its memory: its backup fails, and the file
// an earlier backup left for it stays as it was and is named under the summary.
TEST_F(SearchWindowTest, BackUpAllNamesTheEarlierFileOfAnAmplifierThatFailedNow)
{
    Start({OneProgramAmp(3), OneProgramAmp(7)});
    Clock::setSpeed(kSearchSpeed);
    sim::Bus &bus = line().bus();
    bus.record().sink = [&bus](const QJsonObject &) {
        const auto &frames = bus.record().frames;
        if (!frames.empty()) {
            const std::uint8_t command = frames.back().frame.command;
            bus.amplifier(1).faults().noAnswer = command >= 231 && command <= 237;
        }
    };
    QTemporaryDir dir;
    const QString earlier = dir.filePath(QStringLiteral("COM%1-ID007.DMP").arg(app().state().link.portNumber));
    ASSERT_TRUE(WriteMemoryFile(earlier, BlankMemoryImage()).ok());
    answer = QMessageBox::Yes;  // replace the earlier backups

    const BackUpAllSeen seen = SearchAndBackUpAll(app(), dir.path());
    line().stop();

    EXPECT_EQ(seen.rows, (QStringList{"3 done", "7 failed"}));
    EXPECT_TRUE(seen.heading.contains(QStringLiteral("Files from an earlier backup remain for amplifiers not backed up "
                                                     "now: %1 (ID 7, failed; written ")
                                          .arg(QFileInfo(earlier).fileName())))
        << seen.heading.toStdString();
    QFile kept(earlier);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), MemoryImageBytes(BlankMemoryImage()));
}

// An earlier backup in the folder is written over only after a question; No writes nothing and
// starts nothing.
TEST_F(SearchWindowTest, BackUpAllOverEarlierFilesAsksAndNoWritesNothing)
{
    Start({OneProgramAmp(3), OneProgramAmp(7)});
    Clock::setSpeed(kSearchSpeed);
    QTemporaryDir dir;
    const int port = app().state().link.portNumber;
    const QString earlier = dir.filePath(QStringLiteral("COM%1-ID007.DMP").arg(port));
    {
        QFile f(earlier);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    QStringList asked;
    ShellPrompts &p = app().mainWindow().prompts();
    p.ask = [&asked](QWidget *, QMessageBox::Icon, const QString &caption, const QString &text,
                     QMessageBox::StandardButtons) {
        asked << caption + QStringLiteral(" | ") + text;
        return QMessageBox::No;
    };
    p.chooseFolder = [&dir](QWidget *, const QString &) { return dir.path(); };
    // Were a backup started anyway, its window is seen and closed once the run is over.
    bool fleetShown = false;
    FleetWindow &fleet = app().fleetWindow();
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!fleet.isVisible())
            return;
        fleetShown = true;
        if (fleet.closeButton()->isEnabled())
            fleet.closeButton()->click();
    });
    look.start();
    SearchWindow &w = app().searchWindow();
    SearchThroughTheMenu(app().mainWindow(), w, [&] {
        w.searchButton()->click();
        w.backUpAllButton()->click();
        QElapsedTimer waited;
        waited.start();
        while (asked.isEmpty() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        w.okButton()->click();
    });
    line().stop();

    EXPECT_EQ(asked, QStringList{
                         QStringLiteral("Back Up All | One file in %1 already holds a backup: COM%2-ID007.DMP. Back Up "
                                        "All replaces it for each amplifier whose memory arrives whole. Replace?")
                             .arg(dir.path())
                             .arg(port)});
    EXPECT_FALSE(fleetShown) << "no backup is started";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("COM%1-ID007.DMP").arg(port)});
    QFile f(earlier);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_FALSE(line().bus().amplifier(i).connected());
}

// Connected to ID 9 when "Back Up All..." is pressed: after the question the program
// disconnects it first, and "OK" does not bring the connection back, for the backup let the
// amplifier go.
TEST_F(SearchWindowTest, BackUpAllWhileConnectedDisconnectsFirstAndLeavesTheLinkOffline)
{
    Start({OneProgramAmp(9)});
    Clock::setSpeed(kSearchSpeed);
    LinkState &s = app().state().link;
    ConnectWindow &c = app().connectWindow();
    WhenShown(&c, [&c](QDialog *) {
        c.idSpin()->setValue(9);
        c.connectButton()->click();
        if (c.isVisible())
            c.reject();
    });
    main().onConnect();
    ASSERT_EQ(s.linkActive, kYes);
    QStringList asked;
    main().prompts().ask = [&asked](QWidget *, QMessageBox::Icon, const QString &, const QString &text,
                                    QMessageBox::StandardButtons) {
        asked << text;
        return QMessageBox::Yes;
    };
    QTemporaryDir dir;

    const BackUpAllSeen seen = SearchAndBackUpAll(app(), dir.path());
    line().stop();

    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains("ID 9, connected now, is disconnected first")) << asked[0].toStdString();
    EXPECT_EQ(seen.rows, QStringList{"9 done"});
    EXPECT_EQ(s.linkActive, 0);
    EXPECT_EQ(main().lineText()->text(), "OFFLINE");
    EXPECT_FALSE(line().bus().amplifier(0).connected());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("COM%1-ID009.DMP").arg(s.portNumber))));
}

}  // namespace
}  // namespace talvo::test
