/*
 * Holds one channel's limiter settings (threshold, hold, attack and decay) and turns each change
 * into a command frame on the link. Slider moves send with SendIfIdle, so a release sends once
 * more, and PositionChangeFinished arms resends that TimerTick sends until every SliderDrag is
 * idle and the timer stops. The ON switch alternates between the off byte and the current
 * threshold. While the limiter is off, threshold moves are ignored and pending threshold resends
 * are cleared. Apply and the setters only update values and emit signals; send and sendOff write
 * the outgoing frame.
 */
#include "editors/LimiterModel.h"

#include <algorithm>

#include "editors/EditorTimer.h"
#include "link/Link.h"
#include "state/AppState.h"
#include "state/ProgramApply.h"

namespace talvo {

namespace {

// The four commands are in LimiterParameter order, threshold first; send picks one by the
// parameter's index.
constexpr LimiterEditorTraits kLeftLimiter{"TForm11", "LEFT LIMIT", {61, 96, 94, 97}};
constexpr LimiterEditorTraits kRightLimiter{"TForm12", "RIGHT LIMIT", {157, 192, 190, 193}};

// Each entry is the minimum, the maximum and the initial value the constructor loads.
constexpr LimiterRange kRanges[kLimiterParameterCount] = {
    {0, 64, 0},      // threshold position: -41 .. +23 dB
    {0, 100, 0},     // hold, ms
    {10, 1000, 10},  // attack, dB/s
    {10, 1000, 10},  // decay, dB/s
};

}  // namespace

LimiterRange LimiterParameterRange(LimiterParameter parameter)
{
    return kRanges[static_cast<int>(parameter)];
}

const LimiterEditorTraits &LimiterTraits(int channel)
{
    return channel == kLeftChannel ? kLeftLimiter : kRightLimiter;
}

QByteArray LimiterBytes(LimiterParameter parameter, int value)
{
    QByteArray bytes;
    // The threshold goes out as one byte, and the other values as two bytes high byte first, so an
    // attack of 1000 becomes 0x03 0xE8.
    if (parameter == LimiterParameter::Threshold) {
        bytes.append(static_cast<char>(value & 0xFF));
    } else {
        bytes.append(static_cast<char>((value >> 8) & 0xFF));
        bytes.append(static_cast<char>(value & 0xFF));
    }
    return bytes;
}

QString LimiterText(LimiterParameter parameter, int value)
{
    if (parameter == LimiterParameter::Threshold)
        return QString::number(LimiterThresholdDb(value)) + QStringLiteral("dB");
    return QString::number(value);
}

LimiterModel::LimiterModel(int channel, AppState &state, Link &link, QObject *parent)
    : QObject(parent), channel_(channel == kLeftChannel ? kLeftChannel : kRightChannel), state_(state), link_(link),
      timer_(new EditorTimer(kLimiterTimerMs, this))
{
    // The start values come from the range table: threshold position 0, hold 0, attack and decay
    // 10.
    for (LimiterParameter p : kLimiterParameters)
        values_[index(p)] = LimiterParameterRange(p).initial;
    // The timer ticks only for a held slider or pending resends: an idle editor sleeps.
    connect(timer_, &EditorTimer::timeout, this, &LimiterModel::TimerTick);
}

LimiterModel::~LimiterModel() = default;

void LimiterModel::Shown()
{
    drags_ = {};
}

void LimiterModel::SliderPressed(LimiterParameter parameter)
{
    drags_[index(parameter)].dragging = true;
    timer_->wake();
}

void LimiterModel::PositionChanged(LimiterParameter parameter, double position)
{
    // A threshold slider is disabled while the limiter is off: sending it would switch it on.
    if (parameter == LimiterParameter::Threshold && off_)
        return;
    const LimiterRange range = LimiterParameterRange(parameter);
    const int whole = SliderPosition(position, range.min, range.max);
    // An unchanged whole position sends nothing, because the slider reports only changes.
    if (whole == value(parameter))
        return;
    setValue(parameter, whole);
    send(parameter, false);
}

void LimiterModel::SliderReleased(LimiterParameter parameter)
{
    drags_[index(parameter)].dragging = false;
    // Releasing publishes the text again and sends the current value once more with SendIfIdle.
    // The resends themselves are armed by PositionChangeFinished.
    emit valueTextChanged(parameter, valueText(parameter));
    send(parameter, false);
}

void LimiterModel::PositionChangeFinished(LimiterParameter parameter)
{
    // This only arms kLimiterResends ticks for this parameter; the sends themselves come from
    // TimerTick.
    drags_[index(parameter)].resendCount = kLimiterResends;
    timer_->wake();
}

void LimiterModel::FinishedElsewhere(LimiterParameter parameter, double position)
{
    PositionChanged(parameter, position);
    SliderDrag &drag = drags_[index(parameter)];
    drag.dragging = false;
    if (parameter == LimiterParameter::Threshold && off_)
        return;
    // Queued, not dropped: a page's let-go often comes while another control's frames keep the
    // line busy, and a dropped send and its two resends could all find it busy.
    emit valueTextChanged(parameter, valueText(parameter));
    send(parameter, true);
    drag.resendCount = kLimiterResends;
    timer_->wake();
}

void LimiterModel::ValueEntered(LimiterParameter parameter, double value)
{
    if (parameter == LimiterParameter::Threshold)
        value += kLimiterThresholdOffsetDb;
    PositionChanged(parameter, value);
}

void LimiterModel::OnClicked()
{
    // The switch replaces the threshold of the last drag: a resend of that threshold after
    // "off" would switch the limiter on again while the editor shows it off.
    drags_[index(LimiterParameter::Threshold)] = {};
    if (!off_) {
        setOff(true);
        sendOff();
    } else {
        setOff(false);
        emit valueTextChanged(LimiterParameter::Threshold, valueText(LimiterParameter::Threshold));
        // Switching on sends the current threshold position with SendCommand, so the frame is
        // queued rather than dropped.
        send(LimiterParameter::Threshold, true);
    }
}

void LimiterModel::TimerTick()
{
    for (LimiterParameter p : kLimiterParameters) {
        SliderDrag &drag = drags_[index(p)];
        // Off (by the switch or a recall) ends the threshold's resends: one would switch it on.
        if (p == LimiterParameter::Threshold && off_)
            drag = {};
        if (drag.TakeTick()) {
            emit valueTextChanged(p, valueText(p));
            send(p, false);
        }
    }
    // The timer stops only when every parameter is idle, so one held slider keeps the other
    // parameters' resends running.
    if (std::all_of(drags_.begin(), drags_.end(), [](const SliderDrag &d) { return d.Idle(); }))
        timer_->stop();
}

void LimiterModel::Apply(int thresholdByte, int hold, int attack, int decay)
{
    // A threshold byte at or above kLimiterOffByte means off, and the slider then rests at
    // position 0.
    if (thresholdByte >= kLimiterOffByte) {
        setValue(LimiterParameter::Threshold, 0);
        setOff(true);
    } else {
        setOff(false);
        const LimiterRange t = LimiterParameterRange(LimiterParameter::Threshold);
        setValue(LimiterParameter::Threshold, SliderPosition(thresholdByte, t.min, t.max));
    }
    const int values[] = {hold, attack, decay};
    for (int i = 0; i < 3; ++i) {
        // Index i + 1 skips the threshold, which is first in kLimiterParameters, so values[i]
        // lines up with hold, attack and decay.
        const LimiterParameter p = kLimiterParameters[static_cast<std::size_t>(i + 1)];
        const LimiterRange r = LimiterParameterRange(p);
        setValue(p, SliderPosition(values[i], r.min, r.max));
    }
}

void LimiterModel::CommitValue(LimiterParameter parameter, double position)
{
    const LimiterRange range = LimiterParameterRange(parameter);
    setValue(parameter, SliderPosition(position, range.min, range.max));
    // Committing a threshold marks the limiter on, matching the threshold frame it sends.
    if (parameter == LimiterParameter::Threshold)
        setOff(false);
    send(parameter, true);
}

void LimiterModel::CommitOff()
{
    setOff(true);
    sendOff();
}

void LimiterModel::setValue(LimiterParameter parameter, int value)
{
    int &current = values_[index(parameter)];
    // Unlike the gain editor, there is no forced publish here: an unchanged value emits nothing.
    if (current == value)
        return;
    current = value;
    emit valueChanged(parameter, value);
    emit valueTextChanged(parameter, valueText(parameter));
}

void LimiterModel::setOff(bool off)
{
    if (off == off_)
        return;
    off_ = off;
    emit controlsChanged();
}

void LimiterModel::send(LimiterParameter parameter, bool command)
{
    const QByteArray bytes = LimiterBytes(parameter, value(parameter));
    CommandFrame &frame = state_.link.outFrame;
    frame.command = traits().commands[index(parameter)];
    // The length is 1 for the threshold and 2 otherwise, as LimiterBytes builds it; only that many
    // data bytes are overwritten.
    frame.length = static_cast<std::uint8_t>(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        frame.data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bytes[i]);
    if (command)
        link_.SendCommand();
    else
        link_.SendIfIdle();
}

void LimiterModel::sendOff()
{
    state_.link.outFrame.set(traits().commands[index(LimiterParameter::Threshold)], {kLimiterOffByte});
    link_.SendCommand();
}

}  // namespace talvo

#include "moc_LimiterModel.cpp"
