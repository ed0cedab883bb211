// The venue's page in a real browser (the system's Chromium, headless, driven by
// browser/venue-page.mjs through playwright-core) against the venue service and two simulated
// buses in this process: the operator's pairing address opens a page without All mute whose
// zone Mute mutes the zone on both buses; the engineer's page mutes the whole venue after its
// one question. Each change checked where it counts, in the amplifiers' state.
//
// Skips, saying why, where node, Chromium or the npm package is missing.

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include "../support/SimLine.h"
#include "venue/VenueHttp.h"
#include "venue/VenueService.h"

namespace talvo::testing {
namespace {

using testsupport::PatientBus;
using testsupport::SimLine;

QString Chromium()
{
    const QString given = qEnvironmentVariable("TALVO_CHROMIUM");
    if (!given.isEmpty())
        return given;
    for (const char *name : {"chromium", "chromium-browser"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

sim::AmplifierConfig Amp(int id, int sub = 1)
{
    sim::AmplifierConfig c;
    c.id = static_cast<std::uint8_t>(id);
    c.subAddress = static_cast<std::uint16_t>(sub);
    return c;
}

Venue MakeVenue(const QString &a, const QString &b)
{
    const QString json = QStringLiteral(R"({"name": "Hall", "buses": {"rack-a": "%1", "rack-b": "%2"},
      "amplifiers": [{"name": "Main L", "bus": "rack-a", "id": 1, "zones": ["Mains"]},
                     {"name": "Foyer", "bus": "rack-a", "id": 3, "zones": ["Foyer"]},
                     {"name": "Sub 1", "bus": "rack-b", "id": "5.2", "zones": ["Mains"]}]})")
                             .arg(a, b);
    QStringList faults;
    return ParseVenue(json.toUtf8(), faults).value_or(Venue());
}

TEST(VenueBrowser, OperatorAndEngineerPagesActOnTheVenue)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString chromium = Chromium();
    const QString dir = QStringLiteral(TALVO_BROWSER_DIR);
    if (node.isEmpty())
        GTEST_SKIP() << "node is not installed (scripts/deps.sh installs nodejs): the page is not tried in a browser";
    if (chromium.isEmpty())
        GTEST_SKIP()
            << "Chromium is not installed (scripts/deps.sh installs chromium): the page is not tried in a browser";
    if (!QFileInfo::exists(dir + QStringLiteral("/node_modules/playwright-core/package.json")))
        GTEST_SKIP() << "playwright-core is not installed in " << dir.toStdString()
                     << " (the remote_browser_install step installs it with npm): the page is not tried in a browser";

    SimLine a({Amp(1), Amp(3)}, PatientBus());
    SimLine b({Amp(5, 2)}, PatientBus());
    VenueBusOptions options;
    options.roundPauseMs = 3600 * 1000;  // one round, then only what the page asks for
    VenueService service(MakeVenue(a.devicePath(), b.devicePath()), options);
    service.Start();
    ASSERT_TRUE(service.WaitForFirstRound(60000));
    VenueHttp http(service);
    QString error;
    ASSERT_TRUE(http.Start(QHostAddress::LocalHost, 0, &error)) << error.toStdString();

    QProcess browser;
    browser.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALVO_CHROMIUM"), chromium);
    browser.setProcessEnvironment(env);
    // What the amplifiers hold as each step is reported.
    bool mainsMutedAfterZone = false;
    bool foyerMutedAfterZone = true;
    QByteArray pending;
    QString out;
    QObject::connect(&browser, &QProcess::readyReadStandardOutput, [&] {
        pending += browser.readAllStandardOutput();
        for (qsizetype nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n')) {
            const QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            out += QString::fromUtf8(line) + QLatin1Char('\n');
            if (QJsonDocument::fromJson(line).object().value("step").toString() == QLatin1String("zone-mute")) {
                mainsMutedAfterZone = service.state(0).channels[0].muted && service.state(2).channels[0].muted;
                foyerMutedAfterZone = service.state(1).channels[0].muted;
            }
        }
    });
    QEventLoop loop;
    QObject::connect(&browser, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&browser, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    browser.start(node, {dir + QStringLiteral("/venue-page.mjs"), http.NewPairingUrl(RemoteRole::Operator),
                         http.NewPairingUrl(RemoteRole::Engineer)});
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);  // a hang guard only
    loop.exec();
    out += QString::fromUtf8(browser.readAllStandardOutput());
    const QString err = QString::fromUtf8(browser.readAllStandardError());
    ASSERT_EQ(browser.exitStatus(), QProcess::NormalExit) << out.toStdString() << err.toStdString();
    EXPECT_EQ(browser.exitCode(), 0) << out.toStdString() << err.toStdString();

    // The operator's page: paired (the code gone from the address), no All mute, the zones.
    EXPECT_TRUE(out.contains(QStringLiteral("\"step\":\"operator\""))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("?pair="))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\"allMuteShown\":false"))) << out.toStdString();
    EXPECT_TRUE(mainsMutedAfterZone) << out.toStdString();
    EXPECT_FALSE(foyerMutedAfterZone);
    // The engineer's: All mute after its one question, every amplifier muted.
    EXPECT_TRUE(out.contains(QStringLiteral("Mute every amplifier of the venue?"))) << out.toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(service.state(i).channels[0].muted) << i;
}

}  // namespace
}  // namespace talvo::testing
