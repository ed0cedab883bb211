/*
 * Entering the sine or noise test mode, and the sine generator's slider, sweep and frequency
 * sends. TestModeController runs one entry: it asks the reset question, holds mode changes, loads
 * the default program, handles the port, switches both gain editors to the test signal, and sends
 * the test command with at most one resend. SineGenerator keeps a slider index, a sweep index, a
 * direction, a step and a count of forced sends. Each of its paths ends in fillAndSend, which
 * writes the frequency command into the shared out frame and queues it by SendIfIdle, by
 * SendCommand or not at all. The free functions map generator indices to PEQ grid frequencies and
 * frequencies to frame bytes.
 */
#include "testsignal/TestSignalController.h"

#include <algorithm>
#include <cmath>

#include <QScopeGuard>

#include "editors/EditorTimer.h"
#include "editors/FrequencyText.h"
#include "editors/GainModel.h"
#include "editors/ModeController.h"
#include "link/Link.h"
#include "peq/PeqResponse.h"
#include "programs/ProgramRecord.h"
#include "state/AppState.h"
#include "state/ProgramApply.h"

namespace talvo {

namespace {

int ClampIndex(int index)
{
    // Keeps any index inside the generator's 0..359 range: -3 gives 0, 400 gives 359.
    return std::clamp(index, 0, kSweepIndexMax);
}

}  // namespace

std::array<std::uint8_t, 3> SineFrequencyBytes(double hz)
{
    // std::clamp returns a NaN unchanged, because both of its comparisons are false, so a NaN is
    // replaced by the lowest frequency first.
    if (std::isnan(hz))
        hz = kSineFrequencyMin;
    const HundredthsPair pair = SplitHundredths(std::clamp(hz, kSineFrequencyMin, kSineFrequencyMax));
    // The whole hertz is split over two bytes, high byte first: 1000 Hz gives 1000 >> 8 = 3 and
    // 1000 & 0xFF = 232.
    return {static_cast<std::uint8_t>((pair.whole >> 8) & 0xFF), static_cast<std::uint8_t>(pair.whole & 0xFF),
            static_cast<std::uint8_t>(pair.hundredths)};
}

double SineGridFrequency(int index)
{
    return PeqFrequencyTable()[static_cast<std::size_t>(ClampIndex(index))];
}

int SineGridIndexAtOrAbove(double hz)
{
    if (std::isnan(hz))
        return 0;
    const auto grid = PeqFrequencyTable();
    // std::lower_bound needs the table in ascending order and finds the first entry not below hz.
    // A frequency above the last entry gives the table's end, which ClampIndex brings down to at
    // most 359.
    const auto it = std::lower_bound(grid.begin(), grid.end(), hz);
    return ClampIndex(static_cast<int>(it - grid.begin()));
}

// ---- Entering a test mode.

TestModeController::TestModeController(AppState &state, Link &link, ProgramApplier &applier, ModeController &modes,
                                       GainModel &leftGain, GainModel &rightGain, QObject *parent)
    : QObject(parent), state_(state), link_(link), applier_(applier), modes_(modes), gains_{&leftGain, &rightGain}
{
}

int TestModeController::testMode() const
{
    return state_.testMode;
}

Mode TestModeController::operatingMode() const
{
    return modes_.mode();
}

bool TestModeController::EnterTestMode(int testMode)
{
    if (testMode != kTestModeSine && testMode != kTestModeNoise)
        return false;
    // No entry starts while another one runs or while the mode controller is changing mode; the
    // caller sees false.
    if (entering_ || modes_.IsChangingMode())
        return false;
    {
        // A second entry chosen while the question is up is ignored like one chosen under an entry.
        entering_ = true;
        const bool go = modes_.ConfirmProgramReset(
            testMode == kTestModeSine ? QStringLiteral("Sine Test") : QStringLiteral("Noise Test"),
            testMode == kTestModeSine ? QStringLiteral("The sine test") : QStringLiteral("The noise test"));
        // Cleared so that a declined question holds nothing; the real entry sets it again just
        // below.
        entering_ = false;
        if (!go)
            return false;
    }
    entering_ = true;
    // A mode chosen while the entry waits would end the test halfway and leave the amplifier
    // in it: the Mode menu waits for the entry as it waits for another mode change.
    modes_.HoldModeChanges(true);
    modes_.SetPanelEnabled(false);
    // The panel and the Mode menu come back however the entry ends.
    const auto done = qScopeGuard([this, testMode] {
        modes_.SetPanelEnabled(true);
        modes_.HoldModeChanges(false);
        entering_ = false;
        emit testModeEntered(testMode);
    });

    LinkState &link = state_.link;
    applier_.LoadDefaultProgram();
    emit testModeMarked(testMode);

    // A sine test opens the port if it is closed; a noise test closes it, and the OpenPort below
    // opens it again.
    if (testMode == kTestModeSine) {
        if (!link_.IsPortOpen())
            link_.OpenPort();
    } else {
        link_.ClosePort();
    }
    // Sending is held off while both gain editors switch to the test signal, and enabled again
    // only after the port is opened.
    link.sendEnabled.store(0);
    for (GainModel *gain : gains_)
        gain->EnterTestSignal();
    // A port that does not open shows when the next frame cannot be written.
    link_.OpenPort();
    link.sendEnabled.store(1);

    state_.testMode = testMode;
    modes_.ShowTestPanel();
    modes_.PrepareModeChange();

    const std::uint8_t command = testMode == kTestModeSine ? kSineTestCommand : kNoiseTestCommand;
    // Zeroed so that a nonzero reply address after the waits can only come from an answer to this
    // command.
    link.reply.replyAddress = 0;
    link.outFrame.set(command, {kTestCommandData});
    link_.SendCommand();
    // Two waits of kTestReplyWaitMs each; if either one reports a lost port, the entry ends here
    // and still counts as run.
    if (!link_.WaitUnlessLost(kTestReplyWaitMs) || !link_.WaitUnlessLost(kTestReplyWaitMs))
        return true;  // a lost port is said by the link; there is nothing to send again to
    // If no reply came in the two waits, the command goes out once more, followed by one
    // kTestResendWaitMs wait, whatever comes back.
    if (link.reply.replyAddress == 0) {
        // Handlers that ran during the waits may have used the frame.
        link.outFrame.set(command, {kTestCommandData});
        link_.SendCommand();
        link_.WaitPumping(kTestResendWaitMs);
    }
    return true;
}

// ---- The generator.

SineGenerator::SineGenerator(AppState &state, Link &link, QObject *parent)
    : QObject(parent), state_(state), link_(link), timer_(new EditorTimer(kSweepTickMs, this))
{
    // Each timeout, kSweepTickMs apart, moves the sweep one step.
    connect(timer_, &EditorTimer::timeout, this, &SineGenerator::SweepTick);
    // Nothing the sweep sends can arrive once the port is gone: it stops where it stands, and
    // the buttons say so ("Auto" to start again, nothing to pause or stop).
    connect(&link_, &Link::portLost, this, [this] {
        stopSweep();
        setButtons(true, false, false);
    });
}

SineGenerator::~SineGenerator() = default;

QString SineGenerator::frequencyText() const
{
    return FormatFrequency(SineGridFrequency(slider_));
}

bool SineGenerator::sweepRunning() const
{
    return timer_->isActive();
}

bool SineGenerator::CanOpen() const
{
    return state_.testMode == kTestModeSine;
}

void SineGenerator::Shown()
{
    // A newly shown window has no forced sends left, so SendSineFrequency only fills the frame
    // until an action sets the countdown.
    sendCountdown_ = 0;
    setButtons(true, false, false);
}

void SineGenerator::Closed()
{
    stopSweep();
}

void SineGenerator::AutoClicked()
{
    startSweep();
    setButtons(false, true, true);
}

void SineGenerator::PauseClicked()
{
    // Pause toggles: a running sweep stops, and a stopped one resumes from sweepIndex_ in the
    // direction it had.
    if (sweepRunning())
        stopSweep();
    else
        startSweep();
    setSlider(sweepIndex_);
    setButtons(autoEnabled_, pauseEnabled_, true);
    // One forced send: SendSineFrequency spends it, so the slider's frequency goes out with
    // SendCommand.
    sendCountdown_ = 1;
    SendSineFrequency();
}

void SineGenerator::StopClicked()
{
    autoEnabled_ = true;
    stopSweep();
    // Stop returns the sweep to index 0, and that frequency goes out once with SendCommand.
    sweepIndex_ = 0;
    setSlider(0);
    setButtons(true, false, false);
    sendCountdown_ = 1;
    SendSineFrequency();
}

void SineGenerator::SliderClicked()
{
    stopSweep();
}

void SineGenerator::SliderMoved(int position)
{
    stopSweep();
    setSlider(position);
    // The sweep index follows the slider, so Pause resumes from the position the operator chose.
    sweepIndex_ = slider_;
    setButtons(true, false, false);
    fillAndSend(slider_, Send::IfIdle);
}

void SineGenerator::SliderMoveFinished()
{
    // Two forced sends: this call spends one, so the next SendSineFrequency also sends with
    // SendCommand and leaves the count at 0.
    sendCountdown_ = 2;
    stopSweep();
    setButtons(true, false, false);
    SendSineFrequency();
}

void SineGenerator::SliderMouseReleased()
{
    sweepIndex_ = slider_;
    fillAndSend(slider_, Send::Command);
}

void SineGenerator::FrequencyEntered(const QString &text)
{
    if (const std::optional<double> hz = ParseFrequencyText(text)) {
        // A number between two grid frequencies takes the higher one; a number above the grid
        // takes index 359.
        setSlider(SineGridIndexAtOrAbove(*hz));
        sendCountdown_ = 2;
    }
    // Also when nothing was read: the field shows the slider's frequency again.
    SendSineFrequency();
}

void SineGenerator::SetSweepStep(int step)
{
    // Limited to 1..50 (0 gives 1, 80 gives 50); an unchanged step emits nothing.
    step = std::clamp(step, kSweepStepMin, kSweepStepMax);
    if (step == sweepStep_)
        return;
    sweepStep_ = step;
    emit sweepStepChanged(step);
}

void SineGenerator::SendSineFrequency()
{
    // Emitted on every call, even when the slider did not move, so the field is rewritten with the
    // slider's frequency.
    emit frequencyTextChanged(frequencyText());
    sweepIndex_ = slider_;
    Send how = Send::None;
    // Each call with a positive countdown spends one forced send; at 0 the frame is filled but not
    // sent.
    if (sendCountdown_ > 0) {
        --sendCountdown_;
        how = Send::Command;
    }
    fillAndSend(slider_, how);
}

void SineGenerator::SweepTick()
{
    bool turned = false;
    // Going up, a tick at 359 turns the sweep, and the downward branch then runs in the same tick:
    // at 359 with step 50, the index becomes 309.
    if (!sweepDown_) {
        if (sweepIndex_ >= kSweepIndexMax) {
            sweepDown_ = true;
            turned = true;
        } else {
            sweepIndex_ += sweepStep_;
        }
    }
    if (sweepDown_) {
        // Going down, the sweep turns when one more step would reach 0 or below, and the index
        // stays where it is. At 30 with step 50 it turns at 30, and the next tick climbs to 80.
        if (sweepIndex_ - sweepStep_ <= 0) {
            sweepDown_ = false;
            turned = true;
        } else {
            sweepIndex_ -= sweepStep_;
        }
    }
    // Catches the upward overshoot: 350 plus a step of 50 gives 400, which is held at 359.
    sweepIndex_ = ClampIndex(sweepIndex_);
    setSlider(sweepIndex_);
    // The tick that turns only fills the frame; every other tick sends with SendIfIdle.
    fillAndSend(sweepIndex_, turned ? Send::None : Send::IfIdle);
}

void SineGenerator::CommitIndex(int index)
{
    setSlider(index);
    sweepIndex_ = slider_;
    fillAndSend(slider_, Send::Command);
}

void SineGenerator::setSlider(int position)
{
    position = ClampIndex(position);
    // An unchanged position emits nothing, so the slider and field signals fire only on real
    // moves.
    if (position == slider_)
        return;
    slider_ = position;
    emit sliderPositionChanged(position);
    emit frequencyTextChanged(frequencyText());
}

void SineGenerator::setButtons(bool autoOn, bool pauseOn, bool stopOn)
{
    autoEnabled_ = autoOn;
    pauseEnabled_ = pauseOn;
    stopEnabled_ = stopOn;
    emit controlsChanged();
}

void SineGenerator::startSweep()
{
    if (!timer_->isActive()) {
        timer_->start();
        emit controlsChanged();
    }
}

void SineGenerator::stopSweep()
{
    if (timer_->isActive()) {
        timer_->stop();
        emit controlsChanged();
    }
}

void SineGenerator::fillAndSend(int index, Send how)
{
    const double hz = SineGridFrequency(index);
    const auto bytes = SineFrequencyBytes(hz);
    // The shared out frame is overwritten in every case, Send::None included.
    state_.link.outFrame.set(kSineFrequencyCommand, {bytes[0], bytes[1], bytes[2]});
    bool queued = false;
    if (how == Send::IfIdle)
        queued = link_.SendIfIdle();
    else if (how == Send::Command)
        queued = link_.SendCommand();
    // The reported frequency is the clamped one the bytes hold, and it is reported only when the
    // link queued the frame.
    if (queued)
        emit frequencySent(std::clamp(hz, kSineFrequencyMin, kSineFrequencyMax));
}

}  // namespace talvo

#include "moc_TestSignalController.cpp"
