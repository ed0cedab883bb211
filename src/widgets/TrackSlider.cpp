/*
 * A slider that marks where an interaction begins and ends. positionChanged follows every value,
 * while positionChangeFinished fires once a mouse hold, a key hold or a wheel turn ends with the
 * value different from where it began. valueAtStart_ holds that starting value, keysHeld_ counts
 * the keys held down, and mouseHeld_ marks the left button; finishIfMoved is called only after
 * checking that no hold remains. In PageTowardClick mode the mouse keeps the usual thumb drag and
 * pages on clicks beside the thumb; in DragAnywhere mode the value moves by the distance dragged
 * from wherever the press landed.
 */
#include "widgets/TrackSlider.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

namespace talvo {

namespace {
constexpr double kWheelNotch = 120.0;  // angle delta of one wheel notch
}  // namespace

TrackSlider::TrackSlider(Qt::Orientation orientation, QWidget *parent) : QSlider(orientation, parent)
{
    setSingleStep(1);
    setPageStep(10);
    setTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Each valueChanged is passed on as positionChanged; with tracking on, that includes every
    // step of a drag.
    connect(this, &QSlider::valueChanged, this, &TrackSlider::positionChanged);
}

QRect TrackSlider::handleRect() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

int TrackSlider::pixelOf(const QPoint &pos) const
{
    return orientation() == Qt::Vertical ? pos.y() : pos.x();
}

int TrackSlider::grooveSpan() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const int span =
        orientation() == Qt::Vertical ? groove.height() - handle.height() : groove.width() - handle.width();
    // The span is never less than 1, so the per-pixel scale in mouseMoveEvent never divides by
    // zero when the handle fills the groove.
    return std::max(1, span);
}

void TrackSlider::mousePressEvent(QMouseEvent *event)
{
    // Other buttons, a second press while already held, and an empty range are ignored and go to
    // the parent.
    if (event->button() != Qt::LeftButton || mouseHeld_ || maximum() == minimum()) {
        event->ignore();
        return;
    }
    event->accept();
    mouseHeld_ = true;
    // If a key hold is already under way, its starting value is kept, so one finish covers both
    // holds.
    if (keysHeld_ == 0)
        valueAtStart_ = value();
    setFocus(Qt::MouseFocusReason);
    emit mousePressed();

    if (mouseMode_ == MouseMode::DragAnywhere) {
        pressPixel_ = pixelOf(event->position().toPoint());
        pressValue_ = value();
        // The slider is marked as down for the whole drag, as a thumb drag would mark it.
        setSliderDown(true);
        return;
    }
    if (onHandle(event->position().toPoint())) {
        draggingThumb_ = true;
        QSlider::mousePressEvent(event);
        return;
    }
    // Beside the thumb: one page toward the click, however long the button stays down.
    const QRect handle = handleRect();
    const QPoint p = event->position().toPoint();
    // towardStart means the click lies above or to the left of the thumb.
    const bool towardStart = orientation() == Qt::Vertical ? p.y() < handle.top() : p.x() < handle.left();
    // Upright, a vertical slider has its maximum on top and a horizontal one on the right.
    const bool increase =
        orientation() == Qt::Vertical ? towardStart != invertedAppearance() : !towardStart != invertedAppearance();
    // For example, a click above the thumb of an upright vertical slider gives towardStart true
    // and increase true, so the value pages up.
    triggerAction(increase ? SliderPageStepAdd : SliderPageStepSub);
}

void TrackSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (!mouseHeld_) {
        event->ignore();
        return;
    }
    event->accept();
    // In this mode only a thumb drag follows the mouse; after a page click, further moves are
    // ignored.
    if (mouseMode_ == MouseMode::PageTowardClick) {
        if (draggingThumb_)
            QSlider::mouseMoveEvent(event);
        return;
    }
    // The value follows the distance travelled, at the scale of the thumb's own travel.
    const int travelled = pixelOf(event->position().toPoint()) - pressPixel_;
    // Screen y grows downward, so on a vertical slider only an inverted appearance lets the value
    // rise with y; on a horizontal slider, moving right raises the value unless the appearance is
    // inverted.
    const bool pixelsRaiseValue = orientation() == Qt::Vertical ? invertedAppearance() : !invertedAppearance();
    const double perPixel = double(maximum() - minimum()) / grooveSpan();
    // For example, a range of 0..100 over a 200-pixel span gives 0.5 per pixel; dragging 30 pixels
    // up an upright vertical slider gives travelled -30, lround(-15) = -15, and times -1 = +15.
    const int delta = int(std::lround(travelled * perPixel)) * (pixelsRaiseValue ? 1 : -1);
    // The delta is applied to pressValue_, not to the current value, so dragging past an end and
    // back returns exactly to the same values.
    setSliderPosition(std::clamp(pressValue_ + delta, minimum(), maximum()));
}

void TrackSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !mouseHeld_) {
        event->ignore();
        return;
    }
    event->accept();
    // A thumb drag hands its release to QSlider, and DragAnywhere clears the down state it set; a
    // page click needs neither.
    if (draggingThumb_)
        QSlider::mouseReleaseEvent(event);
    else if (mouseMode_ == MouseMode::DragAnywhere)
        setSliderDown(false);
    mouseHeld_ = false;
    draggingThumb_ = false;
    emit mouseReleased();
    // A key still held keeps the change open, and its release finishes it.
    if (keysHeld_ == 0)
        finishIfMoved();
}

void TrackSlider::wheelEvent(QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    // The larger axis wins, and the horizontal delta counts with its sign reversed.
    const int raw = std::abs(angle.y()) >= std::abs(angle.x()) ? angle.y() : -angle.x();
    event->accept();
    if (raw == 0)
        return;
    // Fine-grained wheels deliver parts of a notch; whole notches move the slider.
    wheelRemainder_ += raw / kWheelNotch * (invertedControls() ? -1 : 1);
    // int() truncates toward zero, so the fraction is kept in either direction; for example,
    // deltas of 60 and then 90 make 0.5 and then 1.25, which moves one notch and keeps 0.25.
    const int notches = int(wheelRemainder_);
    if (notches == 0)
        return;
    wheelRemainder_ -= notches;
    valueAtStart_ = value();
    // Each whole notch moves wheelStep_, and the result is clamped to the range.
    setValue(std::clamp(value() + notches * wheelStep_, minimum(), maximum()));
    if (!isHeld())
        finishIfMoved();
}

void TrackSlider::keyPressEvent(QKeyEvent *event)
{
    // Auto-repeats are not counted, so a key held down counts once.
    if (!event->isAutoRepeat()) {
        if (!isHeld())
            valueAtStart_ = value();
        ++keysHeld_;
        emit keyPressed();
    }
    QSlider::keyPressEvent(event);
}

void TrackSlider::keyReleaseEvent(QKeyEvent *event)
{
    if (event->isAutoRepeat()) {
        QSlider::keyReleaseEvent(event);
        return;
    }
    // A release whose press went to another widget (focus moved in between) still ends the hold.
    keysHeld_ = std::max(0, keysHeld_ - 1);
    emit keyReleased();
    QSlider::keyReleaseEvent(event);
    if (!isHeld())
        finishIfMoved();
}

void TrackSlider::focusOutEvent(QFocusEvent *event)
{
    // A key held while the focus goes elsewhere never sends its release here.
    if (keysHeld_ > 0) {
        // All keys are treated as released at once, since none of their releases will arrive here.
        keysHeld_ = 0;
        emit keyReleased();
        if (!isHeld())
            finishIfMoved();
    }
    QSlider::focusOutEvent(event);
}

void TrackSlider::finishIfMoved()
{
    // A hold that ends where it started emits nothing.
    if (value() == valueAtStart_)
        return;
    // Taking the new value as the start stops a second finish for the same change.
    valueAtStart_ = value();
    emit positionChangeFinished();
}

}  // namespace talvo

#include "moc_TrackSlider.cpp"
