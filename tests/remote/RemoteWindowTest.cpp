// Tools > "Room Remote...": the window starts and stops the server and shows what a phone needs,
// and the program's menu opens it.

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>

#include <gtest/gtest.h>

#include "remote/QrCode.h"
#include "remote/RemoteHost.h"
#include "shell/MainWindow.h"
#include "shell/RemoteWindow.h"
#include "tests/remote/RemoteRig.h"
#include "tests/shell/ShellFixture.h"

namespace talvo::testing {
namespace {

// A rig whose server is not the one under test: only its models are used.
struct WindowRig {
    // The members are declared in dependency order: the host is built on the rig's control and the
    // window on the host. They are therefore constructed in that order and destroyed in reverse,
    // window first.
    RemoteRig rig{RemoteServerOptions(), sim::AmplifierConfig(), false};
    RemoteHost host{*rig.control};
    RemoteWindow window{host};
};

// One full start and stop cycle. The window is checked before the server runs, while it runs with
// one page connected, and after it stops. A second start then shows that pairing begins again with
// a different key.
TEST(RemoteWindow, StartsShowsTheAddressAndItsCodeAndStops)
{
    WindowRig w;
    RemoteWindow &window = w.window;
    EXPECT_EQ(window.startButton()->text(), QStringLiteral("Start"));
    EXPECT_TRUE(window.urlField()->text().isEmpty());
    // Loopback unless the operator picks another address.
    ASSERT_GE(window.addressBox()->count(), 1);
    EXPECT_EQ(window.addressBox()->currentData().toString(), QStringLiteral("127.0.0.1"));
    window.portBox()->setValue(1);  // replaced below by a free port
    // Listening on port 0 lets the system pick an unused port. It is closed again at once so that
    // the window can bind the same number.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 free = probe.serverPort();
    probe.close();
    window.portBox()->setValue(free);

    // StartClicked toggles the server: this call starts it, and the later calls in this test stop
    // it and start it again, as the Start/Stop button text shows.
    window.StartClicked();
    // If starting fails, the problem label's text becomes the assertion message, so a refused bind
    // explains itself in the test output.
    ASSERT_TRUE(w.host.isRunning()) << window.problemLabel()->text().toStdString();
    EXPECT_EQ(window.startButton()->text(), QStringLiteral("Stop"));
    // The address choice is locked while the server runs.
    EXPECT_FALSE(window.addressBox()->isEnabled());
    const QString url = window.urlField()->text();
    // The key is kept to authorize the page socket below and to compare against the key after the
    // restart.
    const QByteArray apiKey = w.host.server()->apiKey();
    EXPECT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.1:%1/?pair=").arg(free))) << url.toStdString();
    // The code carries exactly the address shown.
    const QrMatrix expected = EncodeQr(url.toUtf8());
    ASSERT_GT(expected.size, 0);
    EXPECT_EQ(w.host.qrCode().dark, expected.dark);
    const QPixmap shown = window.qrLabel()->pixmap();
    EXPECT_EQ(shown.toImage(), QrImage(expected, 5));
    // Before any page connects, the count is zero out of the maximum of 8 that the label states.
    EXPECT_EQ(window.clientsLabel()->text(), QStringLiteral("Pages connected: 0 of 8"));

    // A page connects: counted.
    QNetworkRequest pageRequest(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(free)));
    // This page proves itself with the server's API key as a bearer token. The next test uses the
    // pairing cookie instead.
    pageRequest.setRawHeader("Authorization", "Bearer " + apiKey);
    PageSocket page(pageRequest);
    // The label changes only after the server accepts the socket, so it is polled while events run
    // rather than read once.
    ASSERT_TRUE(PumpUntil([&] { return window.clientsLabel()->text() == QStringLiteral("Pages connected: 1 of 8"); }));

    // Stopped: the page is told, nothing listens, and the next start pairs anew.
    window.StartClicked();
    EXPECT_FALSE(w.host.isRunning());
    EXPECT_TRUE(window.urlField()->text().isEmpty());
    EXPECT_EQ(window.clientsLabel()->text(), QStringLiteral("Off"));
    ASSERT_TRUE(PumpUntil([&] { return page.closed; }));
    // A status of 0 is what this check takes as nothing answering on the port.
    EXPECT_EQ(Http(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/state").arg(free)), "GET").status, 0);
    window.StartClicked();
    ASSERT_TRUE(w.host.isRunning());
    // Restarting produces a different API key from the one saved before the stop.
    EXPECT_NE(w.host.server()->apiKey(), apiKey);
}

// Pairing through the shown address, a fresh address on demand, and revoking pages one at a time
// or all together on stop.
TEST(RemoteWindow, PairsPagesOnceShowsTheApiKeyAndDisconnectsOneOrAll)
{
    WindowRig w;
    RemoteWindow &window = w.window;
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 free = probe.serverPort();
    probe.close();
    window.portBox()->setValue(free);
    window.StartClicked();
    ASSERT_TRUE(w.host.isRunning()) << window.problemLabel()->text().toStdString();
    // The field shows the server's raw key bytes as Latin-1 text.
    EXPECT_EQ(window.apiKeyField()->text().toLatin1(), w.host.server()->apiKey());
    EXPECT_EQ(window.pagesList()->count(), 0);
    // With no page listed there is nothing to select, so disconnect starts disabled.
    EXPECT_FALSE(window.disconnectButton()->isEnabled());

    // A phone opens the address shown: paired, listed, and the window shows a fresh address
    // (the one used opens nothing more) with its code.
    const QString first = window.urlField()->text();
    // Fetching the pairing address answers 303 and sets a cookie. Only the name=value part before
    // the first ';' is kept, which drops the cookie's attributes for reuse as a request header.
    const HttpReply paired = Http(QUrl(first), "GET");
    ASSERT_EQ(paired.status, 303);
    const QByteArray cookie = paired.header("Set-Cookie").split(';').front();
    ASSERT_TRUE(PumpUntil([&] { return window.pagesList()->count() == 1; }));
    EXPECT_NE(window.urlField()->text(), first);
    // The pairing address works once: after use the window shows another, and the old one now gets
    // 401.
    EXPECT_EQ(Http(QUrl(first), "GET").status, 401);
    EXPECT_EQ(w.host.qrCode().dark, EncodeQr(window.urlField()->text().toUtf8()).dark);
    // "New pairing address": another one, and the code follows.
    const QString second = window.urlField()->text();
    window.newPairingButton()->click();
    EXPECT_NE(window.urlField()->text(), second);
    EXPECT_EQ(window.qrLabel()->pixmap().toImage(), QrImage(EncodeQr(window.urlField()->text().toUtf8()), 5));
    const HttpReply pairedToo = Http(QUrl(window.urlField()->text()), "GET");
    ASSERT_EQ(pairedToo.status, 303);
    const QByteArray cookieToo = pairedToo.header("Set-Cookie").split(';').front();
    ASSERT_TRUE(PumpUntil([&] { return window.pagesList()->count() == 2; }));

    // Each page socket authenticates with the cookie its pairing returned. Each is heap-owned so
    // it can be checked and dropped separately.
    const auto open = [&](const QByteArray &c) {
        QNetworkRequest r(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(free)));
        r.setRawHeader("Cookie", c);
        return std::make_unique<PageSocket>(r);
    };
    auto a = open(cookie);
    auto b = open(cookieToo);
    // Both sockets have received a "state" message, so both pages are live before the list text is
    // checked.
    ASSERT_TRUE(PumpUntil([&] { return a->count("state") && b->count("state"); }));
    EXPECT_TRUE(window.pagesList()->item(0)->text().endsWith(QStringLiteral("open")))
        << window.pagesList()->item(0)->text().toStdString();

    // The first one disconnected: its page is closed and its cookie opens nothing; the other stays.
    window.pagesList()->setCurrentRow(0);
    ASSERT_TRUE(window.disconnectButton()->isEnabled());
    window.disconnectButton()->click();
    ASSERT_TRUE(PumpUntil([&] { return a->closed; }));
    EXPECT_EQ(window.pagesList()->count(), 1);
    const QUrl state(QStringLiteral("http://127.0.0.1:%1/api/v1/state").arg(free));
    // Disconnecting revokes that page's cookie on the HTTP API too, while the other page's cookie
    // still gets 200.
    EXPECT_EQ(Http(state, "GET", {}, {{"Cookie", cookie}}).status, 401);
    EXPECT_EQ(Http(state, "GET", {}, {{"Cookie", cookieToo}}).status, 200);
    EXPECT_FALSE(b->closed);

    // Stop ends them all.
    window.StartClicked();
    // Stopping closes the remaining socket, empties the list, blanks the key and disables issuing
    // new pairing addresses.
    ASSERT_TRUE(PumpUntil([&] { return b->closed; }));
    EXPECT_EQ(window.pagesList()->count(), 0);
    EXPECT_TRUE(window.apiKeyField()->text().isEmpty());
    EXPECT_FALSE(window.newPairingButton()->isEnabled());
}

// The QTcpServer keeps the port bound for the whole test, so the window's bind fails. The message
// names the address and port, and the button stays at Start.
TEST(RemoteWindow, APortInUseIsSaidAndNothingStarts)
{
    WindowRig w;
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    w.window.portBox()->setValue(taken.serverPort());
    w.window.StartClicked();
    EXPECT_FALSE(w.host.isRunning());
    EXPECT_TRUE(w.window.problemLabel()->text().contains(
        QStringLiteral("cannot listen on 127.0.0.1 port %1").arg(taken.serverPort())))
        << w.window.problemLabel()->text().toStdString();
    EXPECT_EQ(w.window.startButton()->text(), QStringLiteral("Start"));
}

class RemoteMenu : public talvo::test::ShellFixture {};

// The action is found by its object name. Opening the window shows it non-modal, and the host is
// not started by that alone.
TEST_F(RemoteMenu, ToolsRoomRemoteOpensTheWindow)
{
    MainWindow &main = window();
    QAction *action = main.action("RoomRemote1");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Room Remote..."));
    EXPECT_TRUE(action->isEnabled());
    EXPECT_FALSE(app().remoteWindow().isVisible());
    action->trigger();
    Pump();
    EXPECT_TRUE(app().remoteWindow().isVisible());
    EXPECT_FALSE(app().remoteWindow().isModal());
    EXPECT_FALSE(app().remoteHost().isRunning()) << "the room remote starts only when asked";
}

}  // namespace
}  // namespace talvo::testing
