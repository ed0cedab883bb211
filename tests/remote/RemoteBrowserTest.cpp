// The room remote's page in a real browser (the system's Chromium, headless, driven by
// browser/remote-page.mjs through playwright-core) against the server and the simulated
// amplifier in this process: the page loaded through the QR code's address, the left gain
// slider dragged, a PEQ marker dragged, a slot recalled, a slot whose name looks like markup
// shown as text; each change checked where it counts, on the wire.
//
// Skips, saying why, where node, Chromium or the npm package is missing. With
// TALVO_REMOTE_SCREENSHOT=FILE.png it also saves the page at phone width (scripts/
// remote-screenshot.sh makes the README's picture so).

#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

#include "editors/GainModel.h"
#include "memory/MemoryController.h"
#include "peq/PeqEditorModel.h"
#include "tests/memory/MemorySupport.h"
#include "tests/remote/RemoteRig.h"
#include "tests/support/BrowserScript.h"

namespace talvo::testing {
namespace {

TEST(RemoteBrowser, ThePageDrivesTheAmplifier)
{
    if (const QString missing = testsupport::BrowserScript::Missing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();

    RemoteRig rig({}, AmplifierWith({{1, NamedProgram("Main Hall", 1)}, {3, NamedProgram("<b>XSS</b>", 3, -9.5)}}));
    const PeqBand bandBefore = rig.state.peq.leftBands[1];

    QStringList args{rig.server->NewPairingUrl()};
    const QString screenshot = qEnvironmentVariable("TALVO_REMOTE_SCREENSHOT");
    if (!screenshot.isEmpty())
        args << QFileInfo(screenshot).absoluteFilePath();
    // What the page left in the desktop's models, taken as each step is reported (a later
    // step, the recall, changes them again).
    PeqBand bandAfter = bandBefore;
    int gainAfter = rig.models.gain(kLeftChannel).position();
    testsupport::BrowserScript browser;
    browser.onStep([&](const QJsonObject &step) {
        const QString name = step.value("step").toString();
        if (name == QLatin1String("gain"))
            gainAfter = rig.models.gain(kLeftChannel).position();
        if (name == QLatin1String("peq"))
            bandAfter = rig.state.peq.leftBands[1];
    });
    ASSERT_TRUE(browser.Run(QStringLiteral("remote-page.mjs"), args, 400000)) << "the browser did not finish:\n"
                                                                              << browser.said();
    auto steps = browser.steps();
    EXPECT_EQ(browser.exitCode(), 0) << browser.said();
    ASSERT_TRUE(steps.count(QStringLiteral("recall"))) << browser.said();

    // Loaded through the QR code's address, which no longer shows the pairing code.
    const QString address = steps[QStringLiteral("loaded")].value("address").toString();
    EXPECT_FALSE(address.contains(QStringLiteral("pair"))) << address.toStdString();
    EXPECT_EQ(steps[QStringLiteral("touchTargets")].value("small").toArray(), QJsonArray());
    // A slot whose name looks like markup is shown as its text.
    EXPECT_TRUE(steps[QStringLiteral("memory")].value("names").toArray().contains(QStringLiteral("<b>XSS</b>")))
        << browser.said();
    EXPECT_EQ(steps[QStringLiteral("memory")].value("markup").toInt(), 0);
    // A Recall that cannot be pressed (an empty slot) looks greyed out beside one that can.
    const QJsonObject look = steps[QStringLiteral("disabledLook")];
    EXPECT_TRUE(look.value("empty").toObject().value("disabled").toBool()) << browser.said();
    EXPECT_FALSE(look.value("full").toObject().value("disabled").toBool());
    EXPECT_LT(look.value("empty").toObject().value("opacity").toDouble(),
              look.value("full").toObject().value("opacity").toDouble());
    // Recall asks first, as the desktop does; answered No, nothing was recalled.
    const QJsonObject recall = steps[QStringLiteral("recall")];
    EXPECT_EQ(recall.value("asked").toArray(), (QJsonArray{QStringLiteral("Do you Refresh Amplifier and interface?"),
                                                           QStringLiteral("Do you Refresh Amplifier and interface?")}));
    EXPECT_FALSE(recall.value("refusedCurrent").toBool());

    // The desktop's models hold what the page shows.
    const int gainPosition = qRound(steps[QStringLiteral("gain")].value("db").toDouble() * 10);
    EXPECT_EQ(gainAfter, gainPosition);
    EXPECT_NE(bandAfter, bandBefore) << "the PEQ marker's drag changed nothing";
    EXPECT_EQ(rig.state.currentProgram, 3);

    // On the wire: the gain as the slider left it (before the recall muted the channel), the
    // band as the marker left it, and the recall's selection of slot 3.
    EXPECT_TRUE(rig.link.WaitForIdle(20000));
    rig.line.stop();
    const auto frames = EditorFrames(rig.line.frames());
    std::vector<int> lastGain;
    std::vector<int> lastBand;
    bool selected = false;
    for (const auto &f : frames) {
        if (f.front() == 2 && f != std::vector<int>{2, 100, 0, 85})
            lastGain = f;
        if (f.front() == PeqBandCommand(kLeftChannel, 2))
            lastBand = f;
    }
    for (const auto &f : rig.line.frames())
        selected = selected || (f.frame.command == 220 && f.frame.data[0] == 140 && f.frame.data[1] == 3);
    const auto g = GainBytes(gainPosition);
    EXPECT_EQ(lastGain, (std::vector<int>{2, g[0], g[1], g[2]})) << "gain " << gainPosition;
    const auto b = PeqBandBytes(bandAfter);
    EXPECT_EQ(lastBand,
              (std::vector<int>{PeqBandCommand(kLeftChannel, 2), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]}));
    EXPECT_TRUE(selected) << "no frame selected slot 3";
}

}  // namespace
}  // namespace talvo::testing
