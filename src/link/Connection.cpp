/*
 * Drives the port and the link flags on Link for connect, search, disconnect and port loss, and
 * reports to the user interface only through signals and Link's status and progress calls.
 * Disconnect writes its frame twice through outFrame and SendCommand, blocking on the nominal
 * clock between the writes, and may briefly open the device recorded by ConnectionMade when the
 * port has since moved. The status timer is made on the first StartStatusTimer; after that, the
 * link's frame and reply signals restart it whenever it stopped for lack of pending frames.
 */
#include "link/Connection.h"

#include <QTimer>

#include "link/Clock.h"
#include "link/Link.h"
#include "link/Settings.h"

namespace talvo {

namespace {

constexpr std::uint8_t kLinkCommand = 220;
constexpr std::uint8_t kDisconnectData = 80;
// The loop runs kProgressSteps + 1 times with ShowProgress(2 * i), which gives 0 to 100 in steps
// of 2.
constexpr int kProgressSteps = 50;         // 0, 2, 4 ... 100
// Nominal ms given to WaitForIdle so the frames leave the old device before the port moves back.
constexpr double kDisconnectOutMs = 2000;  // the two frames leaving the connection's own device

const QString kOffline = QStringLiteral("OFFLINE");

}  // namespace

QString PortLostStatusText(int port, const PortFailure &why)
{
    return QStringLiteral("  COM%1 lost: %2").arg(port).arg(why.reason());
}

QString PortLostText(int port, const PortFailure &why)
{
    // An empty device gives "COM3", otherwise "COM3 (device)".
    const QString name = why.device.isEmpty() ? QStringLiteral("COM%1").arg(port)
                                              : QStringLiteral("COM%1 (%2)").arg(port).arg(why.device);
    return QStringLiteral("%1 was lost: %2.\r\rThe amplifier is OFFLINE. Connect again once the port is back.")
        .arg(name, why.reason());
}

LinkController::LinkController(Link &link, QObject *parent) : QObject(parent), link_(link)
{
    connect(&link_, &Link::portLost, this, &LinkController::PortLost);
}

QString LinkController::OpenErrorText() const
{
    const QString text = talvo::OpenErrorText(link_.state().portNumber);
    const PortFailure &why = link_.OpenFailure();
    // The failure's description goes on its own line only when the last open really failed with an
    // error.
    return why.isError() ? text + QLatin1Char('\r') + why.describe() : text;
}

void LinkController::PortLost(const PortFailure &why)
{
    emit indicatorChanged(false, kOffline);
    link_.ShowProgress(0);
    link_.ShowStatus(0, PortLostStatusText(link_.state().portNumber, why));
    link_.ShowStatus(2, QString());
    emit linkLost();
    if (!link_.LossToldByProcedure())
        emit portLost(QLatin1String(kPortLostCaption), PortLostText(link_.state().portNumber, why));
}

void LinkController::ReopenPort()
{
    link_.ClosePort();
    link_.WaitPumping(kReopenPauseMs);
    link_.OpenPort();  // a failure shows later: the caller looks at the port, or nothing answers
}

bool LinkController::ConnectLinkSteps()
{
    link_.ClosePort();
    ReopenPort();
    // Checked here because ReopenPort swallows the open result.
    if (!link_.IsPortOpen()) {
        emit openError(QLatin1String(kOpenErrorCaption), OpenErrorText());
        return false;
    }
    LinkState &s = link_.state();
    // sendEnabled 1 is what later lets Disconnect send frames; replyAddress 0 keeps
    // ShowLinkActivity silent until a reply arrives.
    s.sendEnabled.store(1);
    s.reply.replyAddress = 0;
    return true;
}

bool LinkController::SearchLinkSteps()
{
    link_.ClosePort();
    link_.WaitPumping(kSearchReopenPauseMs);
    if (!link_.OpenPort()) {
        emit openError(QLatin1String(kOpenErrorCaption), OpenErrorText());
        return false;
    }
    link_.state().sendEnabled.store(1);
    return true;
}

void LinkController::ConnectionMade()
{
    // Recorded so that Disconnect can reach this device even if the port number leads elsewhere
    // later.
    connectionDevice_ = link_.OpenedDevice();
}

void LinkController::Disconnect()
{
    // Disconnect pumps events while it waits, so a second request can arrive from a handler during
    // the first; the flag is cleared at the end.
    if (disconnecting_)
        return;
    disconnecting_ = true;
    LinkState &s = link_.state();

    if (s.sendEnabled.load() == 1) {
        // The frames belong to the amplifier the connection was made with, not to whatever
        // bus the port number leads to now.
        const QString madeOn = s.linkActive == kYes ? connectionDevice_ : QString();
        const bool elsewhere = !madeOn.isEmpty() && madeOn != link_.OpenedDevice();
        // When the old device cannot be opened, both frames are skipped, but the port is still
        // opened again below.
        const bool reachable = !elsewhere || link_.OpenDevice(madeOn);
        if (reachable) {
            s.outFrame.set(kLinkCommand, {kDisconnectData});
            link_.SendCommand();
            // These two pauses hold the interface on purpose: nothing may slip in between the
            // two disconnect frames.
            Clock::sleepForMs(kDisconnectFirstPauseMs);
            // The same frame goes out again: outFrame is left untouched between the two sends.
            link_.SendCommand();
            Clock::sleepForMs(kDisconnectSecondPauseMs);
        }
        if (elsewhere) {
            // Waited for only when frames were sent.
            if (reachable)
                link_.WaitForIdle(kDisconnectOutMs);
            link_.OpenPort();  // a port that does not open shows when the next frame cannot be written
        }

        // Cleared before pumping events so the status timer shows no Finish or Please Wait text
        // for the frames just sent.
        s.reply.replyAddress = 0;
        for (int i = 0; i < 3; ++i)
            Link::ProcessMessages();

        emit indicatorChanged(false, kOffline);

        if (s.linkActive == kYes) {
            for (int i = 0; i <= kProgressSteps; ++i) {
                // Example: 51 steps of 80 ms take about 4.1 s, of 40 ms while shutting down about
                // 2 s.
                link_.WaitPumping(s.shuttingDown == kYes ? kDisconnectStepShuttingDownMs : kDisconnectStepMs);
                link_.ShowProgress(2 * i);
            }
            link_.ShowProgress(0);
        }

        emit indicatorChanged(false, kOffline);
        link_.ShowStatus(0,
                         QStringLiteral("   ") + QString::number(s.connectWindowId) + QStringLiteral(": Disconnect"));
        // Cleared last, so a later Disconnect runs no progress bar and the frames go to the port's
        // current device.
        s.linkActive = 0;
    }

    link_.ShowStatus(2, QString());
    connectionDevice_.clear();
    disconnecting_ = false;
}

void LinkController::Shutdown()
{
    link_.state().shuttingDown = kYes;
    Disconnect();
}

void LinkController::ShowLinkActivity()
{
    const LinkState &s = link_.state();
    // Until a reply has set replyAddress there is nothing to show.
    if (s.reply.replyAddress <= 0)
        return;
    // Below 2 means at most one frame is left.
    if (s.pendingFrames.load() < 2)
        link_.ShowStatus(0, FinishText(s.outFrame.address));
    else if (s.outFrame.command < 200)
        link_.ShowStatus(0, PleaseWaitText(s.outFrame.address));
}

void LinkController::StartStatusTimer()
{
    if (!statusTimer_) {
        statusTimer_ = new QTimer(this);
        // Converted at the current speed and rounded up, so a tick never comes before 20 nominal
        // ms; at speed 4 the interval is 5 ms.
        statusTimer_->setInterval(Clock::toRealCeilMs(kStatusTimerMs));
        connect(statusTimer_, &QTimer::timeout, this, &LinkController::onStatusTick);
        // Connected once, inside the one-time creation, so repeated starts do not add duplicate
        // connections.
        connect(&link_, &Link::frameQueued, this, &LinkController::wakeStatusTimer);
        connect(&link_, &Link::frameDone, this, &LinkController::wakeStatusTimer);
        connect(&link_, &Link::replyFrame, this, &LinkController::wakeStatusTimer);
    }
    followingLink_ = true;
    statusTimer_->start();
}

void LinkController::StopStatusTimer()
{
    followingLink_ = false;
    if (statusTimer_)
        statusTimer_->stop();
}

bool LinkController::StatusTimerRunning() const
{
    return statusTimer_ && statusTimer_->isActive();
}

void LinkController::wakeStatusTimer()
{
    // After StopStatusTimer link signals no longer restart it; followingLink_ is only ever true
    // once the timer exists.
    if (followingLink_ && !statusTimer_->isActive())
        statusTimer_->start();
}

void LinkController::onStatusTick()
{
    ShowLinkActivity();
    // Shown once more after the last frame's end: that text stands until a frame or a reply.
    if (link_.state().pendingFrames.load() <= 0)
        statusTimer_->stop();
}

}  // namespace talvo

#include "moc_Connection.cpp"
