/*
 * Holds one channel's delay as a slider position in hundredths of a millisecond, and turns it into
 * the two-byte delay frame and into the text shown in the chosen unit. The window forwards slider,
 * unit and entry events here. Every change of position goes through setPosition, which reports the
 * new position and text, and then through send, which writes the frame under the channel's
 * command. Moves made while dragging are sent only when the link is idle, while a release or a
 * commit goes out as a command. After a move finishes, the timer resends the frame whenever drag_
 * grants a tick, and it stops once drag_ is idle.
 */
#include "editors/DelayModel.h"

#include "editors/EditorTimer.h"
#include "link/Link.h"
#include "programs/ProgramRecord.h"
#include "state/AppState.h"
#include "state/ProgramApply.h"

namespace talvo {

namespace {

constexpr DelayEditorTraits kLeftDelay{"TForm9", "LEFT DELAY", 60};
constexpr DelayEditorTraits kRightDelay{"TForm10", "RIGHT DELAY", 156};

// A fixed speed of sound: 0.343 m and 1.126 ft per millisecond.
constexpr DelayUnitInfo kUnits[] = {
    {"Millisecond", "MS", 1.0, 7.0},
    {"Meter", "M", 0.343, 2.401},
    {"Feet", "FT", 1.126, 7.88},
};

}  // namespace

const DelayUnitInfo &DelayUnitData(DelayUnit unit)
{
    const int i = static_cast<int>(unit);
    // A unit value outside the table falls back to milliseconds, entry 0.
    return kUnits[i >= 0 && i < 3 ? i : 0];
}

const DelayEditorTraits &DelayTraits(int channel)
{
    return channel == kLeftChannel ? kLeftDelay : kRightDelay;
}

std::array<std::uint8_t, 2> DelayBytes(int position)
{
    // Position 1234 stands for 12.34 ms. Only the low byte of the whole part is kept.
    const HundredthsPair pair = SplitHundredths(position / 100.0);
    return {static_cast<std::uint8_t>(pair.whole & 0xFF), static_cast<std::uint8_t>(pair.hundredths)};
}

QString DelayText(int position, DelayUnit unit)
{
    const DelayUnitInfo &info = DelayUnitData(unit);
    // Position 1234 in meters gives 12.34 × 0.343 = 4.23262, shown as "4.23M".
    return QString::number(position / 100.0 * info.perMs, 'f', 2) + QLatin1String(info.suffix);
}

double DelayPositionFor(double value, DelayUnit unit)
{
    // This is the inverse of DelayText: 2.401 M gives 2.401 × 100 / 0.343 = 700, which is 7.00 ms.
    return value * 100.0 / DelayUnitData(unit).perMs;
}

// Any channel other than kLeftChannel is treated as the right channel.
DelayModel::DelayModel(int channel, AppState &state, Link &link, QObject *parent)
    : QObject(parent), channel_(channel == kLeftChannel ? kLeftChannel : kRightChannel), state_(state), link_(link),
      timer_(new EditorTimer(kDelayTimerMs, this))
{
    // The timer ticks only while the slider is held or resends remain: an idle editor sleeps.
    connect(timer_, &EditorTimer::timeout, this, &DelayModel::TimerTick);
}

DelayModel::~DelayModel() = default;

QString DelayModel::unitSuffix() const
{
    return QLatin1String(DelayUnitData(unit_).suffix);
}

double DelayModel::editMaximum() const
{
    return DelayUnitData(unit_).maximum;
}

void DelayModel::Shown()
{
    // Clears any drag or resends left over from the last time the window was open, so that they do
    // not continue once it reopens.
    drag_ = {};
}

void DelayModel::SliderPressed()
{
    drag_.dragging = true;
    timer_->wake();
}

void DelayModel::PositionChanged(double position)
{
    // SliderPosition fits the value into the slider range. Returning early on an unchanged whole
    // position keeps the same frame from being queued again.
    const int whole = SliderPosition(position, kDelaySliderMin, kDelaySliderMax);
    if (whole == position_)
        return;
    setPosition(whole);
    send(false);
}

void DelayModel::SliderReleased()
{
    // The text is refreshed and a command is sent even when the release did not move the position.
    drag_.dragging = false;
    emit valueTextChanged(valueText());
    send(true);
}

void DelayModel::PositionChangeFinished()
{
    drag_.resendCount = kDelayResends;
    timer_->wake();
}

void DelayModel::UnitSelected(DelayUnit unit)
{
    if (unit != unit_) {
        unit_ = unit;
        emit unitChanged(unit);
    }
    // The text is re-emitted even when the unit is unchanged.
    emit valueTextChanged(valueText());
}

void DelayModel::ValueEntered(double value)
{
    PositionChanged(DelayPositionFor(value, unit_));
}

void DelayModel::TimerTick()
{
    if (drag_.TakeTick()) {
        emit valueTextChanged(valueText());
        send(false);
    }
    if (drag_.Idle())
        timer_->stop();
}

void DelayModel::Apply(int position)
{
    // Sets the position without sending anything. This is how an applied program reaches the
    // model.
    setPosition(SliderPosition(position, kDelaySliderMin, kDelaySliderMax));
}

void DelayModel::CommitPosition(double position)
{
    setPosition(SliderPosition(position, kDelaySliderMin, kDelaySliderMax));
    send(true);
}

void DelayModel::setPosition(int position)
{
    // An equal position emits nothing, so the window receives no echo.
    if (position == position_)
        return;
    position_ = position;
    emit positionChanged(position);
    emit valueTextChanged(valueText());
}

void DelayModel::send(bool command)
{
    const auto bytes = DelayBytes(position_);
    state_.link.outFrame.set(traits().command, {bytes[0], bytes[1]});
    if (command)
        link_.SendCommand();
    else
        link_.SendIfIdle();
}

}  // namespace talvo

#include "moc_DelayModel.cpp"
