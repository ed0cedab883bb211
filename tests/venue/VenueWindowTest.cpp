// Tools > "Venue...": the window on the venue service's model against two simulated buses:
// every amplifier online with its mute state, a zone's Mute reaching both buses, All mute only
// after its one question (nothing sent when it is declined), a refused file named.

#include <QAction>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "../support/ClockSpeed.h"
#include "../support/SimLine.h"
#include "shell/MainWindow.h"
#include "shell/VenueWindow.h"
#include "tests/shell/ShellFixture.h"
#include "venue/VenueService.h"

namespace talvo::testing {
namespace {

using testsupport::ClockSpeed;
using testsupport::PatientBus;
using testsupport::SimLine;

// Only ID and sub-address are set; every other field keeps AmplifierConfig's default.
sim::AmplifierConfig Amp(int id, int sub = 1)
{
    sim::AmplifierConfig c;
    c.id = static_cast<std::uint8_t>(id);
    c.subAddress = static_cast<std::uint16_t>(sub);
    return c;
}

// Waits with the event loop running for the service's next action report.
void WaitForReport(VenueService &service)
{
    // Ends on the next actionFinished or after 60 s, whichever comes first. A timeout is not
    // reported here; it shows up as the expectations that follow failing.
    QEventLoop loop;
    QObject::connect(&service, &VenueService::actionFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a hang guard only
    loop.exec();
}

TEST(VenueWindow, ShowsTheVenueAndActsOnZonesAndAllMuteAfterOneQuestion)
{
    ClockSpeed speed(10);
    SimLine a({Amp(1), Amp(3)}, PatientBus());
    SimLine b({Amp(5, 2)}, PatientBus());
    QTemporaryDir dir;
    // The file points its two buses at the simulated device paths. Mains holds Main L on rack-a
    // and Sub 1 on rack-b.
    QFile f(dir.filePath(QStringLiteral("hall.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral(R"({"name": "Hall", "buses": {"rack-a": "%1", "rack-b": "%2"},
      "amplifiers": [{"name": "Main L", "bus": "rack-a", "id": 1, "zones": ["Mains"]},
                     {"name": "Foyer", "bus": "rack-a", "id": 3, "zones": ["Foyer"]},
                     {"name": "Sub 1", "bus": "rack-b", "id": "5.2", "zones": ["Mains"]}]})")
                .arg(a.devicePath(), b.devicePath())
                .toUtf8());
    f.close();

    VenueWindow window;
    // The test finds the controls by object name, so renaming them in the window breaks these
    // lookups.
    auto *allMute = window.findChild<QPushButton *>(QStringLiteral("allMuteButton"));
    auto *zoneMute = window.findChild<QPushButton *>(QStringLiteral("zoneMuteButton"));
    auto *zone = window.findChild<QComboBox *>(QStringLiteral("zoneBox"));
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("amplifierTable"));
    ASSERT_TRUE(allMute && zoneMute && zone && table);
    EXPECT_FALSE(allMute->isEnabled());  // nothing open yet

    // Opening a file is what creates the service; service() stays null until then.
    ASSERT_TRUE(window.OpenFile(f.fileName()));
    VenueService &service = *window.service();
    ASSERT_TRUE(service.WaitForFirstRound(60000));
    // One row per amplifier in file order. Column 0 shows the online state, column 1 the name and
    // column 3 the mute or gain text.
    ASSERT_EQ(table->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(table->item(row, 0)->text(), QStringLiteral("ONLINE")) << row;
    EXPECT_EQ(table->item(2, 1)->text(), QStringLiteral("Sub 1"));

    // A zone that spans both buses.
    zone->setCurrentText(QStringLiteral("Mains"));
    zoneMute->click();
    WaitForReport(service);
    EXPECT_TRUE(service.state(0).channels[0].muted);
    EXPECT_TRUE(service.state(2).channels[1].muted);
    EXPECT_FALSE(service.state(1).channels[0].muted);
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("muted"));
    // The amplifier left out shows each channel's gain as the service knows it.
    const VenueAmplifierState &left = service.state(1);
    ASSERT_TRUE(left.gainsKnown);
    // Positions are tenths of a dB, shown with one decimal. For example, -30 becomes "L -3.0 dB".
    EXPECT_EQ(table->item(1, 3)->text(), QStringLiteral("L %1 dB   R %2 dB")
                                             .arg(left.channels[0].position / 10.0, 0, 'f', 1)
                                             .arg(left.channels[1].position / 10.0, 0, 'f', 1));

    // All mute asks once; declined, nothing is sent.
    QStringList asked;
    bool answer = false;
    // The lambda replaces the window's question: it records each question and answers with the
    // current value of answer.
    window.setConfirm([&](const QString &question) {
        asked << question;
        return answer;
    });
    int reports = 0;
    QObject::connect(&service, &VenueService::actionFinished, &window, [&reports] { ++reports; });
    auto *said = window.findChild<QLabel *>(QStringLiteral("saidLabel"));
    // An unchanged label is the sign that no action started on the declined click.
    const QString saidBefore = said->text();
    allMute->click();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Mute every amplifier of the venue?")});
    EXPECT_EQ(said->text(), saidBefore);  // no action started
    answer = true;
    allMute->click();
    WaitForReport(service);
    // One question per click, and only the accepted click produced a report.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(reports, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(service.state(i).channels[0].muted) << i;
    EXPECT_EQ(table->item(1, 3)->text(), QStringLiteral("muted"));

    // A zone's recall asks first; declined, no action starts.
    auto *recall = window.findChild<QPushButton *>(QStringLiteral("zoneRecallButton"));
    zone->setCurrentText(QStringLiteral("Foyer"));
    answer = false;
    const QString saidNow = said->text();
    recall->click();
    // The question names slot 1 and the chosen zone.
    EXPECT_EQ(asked.last(), QStringLiteral("Recall memory slot 1 on every amplifier of Foyer?"));
    EXPECT_EQ(said->text(), saidNow);
    answer = true;
    recall->click();
    WaitForReport(service);
    EXPECT_EQ(reports, 2);
}

TEST(VenueWindow, ARefusedFileIsNamedAndNothingOpens)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("bad.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The amplifier names a bus that the empty buses object lacks, so the file is refused.
    f.write(R"({"name": "Hall", "buses": {}, "amplifiers": [{"name": "A", "bus": "nowhere", "id": 1}]})");
    f.close();
    VenueWindow window;
    EXPECT_FALSE(window.OpenFile(f.fileName()));
    // After a refused file no service exists, the label states the reason, and All mute stays
    // disabled.
    EXPECT_EQ(window.service(), nullptr);
    EXPECT_FALSE(window.findChild<QLabel *>(QStringLiteral("saidLabel"))->text().isEmpty());
    EXPECT_FALSE(window.findChild<QPushButton *>(QStringLiteral("allMuteButton"))->isEnabled());
}

class VenueMenu : public talvo::test::ShellFixture {};

TEST_F(VenueMenu, ToolsVenueOpensTheWindow)
{
    // The action is looked up by the object name "Venue1".
    QAction *action = window().action("Venue1");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Venue..."));
    EXPECT_FALSE(app().venueWindow().isVisible());
    action->trigger();
    // Lets the shown window process its events before its visibility is checked.
    Pump();
    EXPECT_TRUE(app().venueWindow().isVisible());
    EXPECT_EQ(app().venueWindow().service(), nullptr) << "no venue is watched until one is opened";
}

}  // namespace
}  // namespace talvo::testing
