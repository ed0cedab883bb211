// The venue's page in a real browser (the system's Chromium, headless, driven by
// browser/venue-page.mjs through playwright-core) against the venue service and two simulated
// buses in this process: the operator's pairing address opens a page without All mute whose
// zone Mute mutes the zone on both buses; the engineer's page mutes the whole venue after its
// one question. Each change checked where it counts, in the amplifiers' state.
//
// Skips, saying why, where node, Chromium or the npm package is missing.

#include <QJsonObject>

#include <gtest/gtest.h>

#include "../support/BrowserScript.h"
#include "../support/SimLine.h"
#include "venue/VenueHttp.h"
#include "venue/VenueService.h"

namespace talvo::testing {
namespace {

using testsupport::PatientBus;
using testsupport::SimLine;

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
    if (const QString missing = testsupport::BrowserScript::Missing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();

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

    // What the amplifiers hold as each step is reported.
    bool mainsMutedAfterZone = false;
    bool foyerMutedAfterZone = true;
    testsupport::BrowserScript browser;
    browser.onStep([&](const QJsonObject &step) {
        if (step.value("step").toString() == QLatin1String("zone-mute")) {
            mainsMutedAfterZone = service.state(0).channels[0].muted && service.state(2).channels[0].muted;
            foyerMutedAfterZone = service.state(1).channels[0].muted;
        }
    });
    ASSERT_TRUE(browser.Run(QStringLiteral("venue-page.mjs"),
                            {http.NewPairingUrl(RemoteRole::Operator), http.NewPairingUrl(RemoteRole::Engineer)},
                            600000))
        << "the browser did not finish:\n"
        << browser.said();
    EXPECT_EQ(browser.exitCode(), 0) << browser.said();
    const QString &out = browser.output();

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
