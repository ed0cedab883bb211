/*
 * Draws an arrow-shaped lamp that points right or down. It is filled with the lit colour only when
 * it is both lit and enabled, and with a fixed grey otherwise. The direction picks which axis
 * stretches in layouts and which axis the size hints measure along. Each change of colour, lit
 * state or enabled state schedules a repaint, and paintEvent builds the arrow path afresh from the
 * widget's current size.
 */
#include "widgets/ArrowLamp.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace talvo {

namespace {
constexpr int kThickness = 18;  // across the arrow
constexpr int kMinLength = 22;  // along the arrow
}  // namespace

ArrowLamp::ArrowLamp(Direction direction, QWidget *parent) : QWidget(parent), direction_(direction)
{
    // A rightward arrow grows only in width and keeps its fixed thickness in height; a downward
    // arrow does the reverse.
    if (direction_ == Direction::Right)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void ArrowLamp::setLitColor(const QColor &color)
{
    litColor_ = color;
    update();
}

void ArrowLamp::setLit(bool lit)
{
    // An unchanged state returns early, so no repaint is scheduled.
    if (lit_ == lit)
        return;
    lit_ = lit;
    update();
}

QSize ArrowLamp::sizeHint() const
{
    return direction_ == Direction::Right ? QSize(34, kThickness) : QSize(kThickness, 34);
}

QSize ArrowLamp::minimumSizeHint() const
{
    return direction_ == Direction::Right ? QSize(kMinLength, kThickness) : QSize(kThickness, kMinLength);
}

void ArrowLamp::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

void ArrowLamp::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // Drawn pointing right in a (length x thickness) box, then turned for a downward arrow.
    const bool down = direction_ == Direction::Down;
    const qreal length = down ? height() : width();
    const qreal thick = down ? width() : height();
    if (down) {
        // Moving the origin to the top-right corner and turning 90 degrees clockwise maps a point
        // (x, y) of the rightward path to (width - y, x), so the same path points down.
        p.translate(width(), 0);
        p.rotate(90);
    }

    const qreal shaft = thick * 0.36;
    // The head is at most half the length, so a short box still keeps a shaft; for example,
    // thickness 18 and length 22 give min(13.5, 11) = 11.
    const qreal head = qMin(thick * 0.75, length * 0.5);
    const qreal mid = thick / 2.0;
    QPainterPath path;
    // Every point is kept one pixel inside the box, so the one-pixel outline is not clipped at the
    // edges or at the tip.
    path.moveTo(1, mid - shaft / 2);
    path.lineTo(length - head, mid - shaft / 2);
    path.lineTo(length - head, 1);
    path.lineTo(length - 1, mid);
    path.lineTo(length - head, thick - 1);
    path.lineTo(length - head, mid + shaft / 2);
    path.lineTo(1, mid + shaft / 2);
    path.closeSubpath();

    const QColor fill = isEnabled() && lit_ ? litColor_ : QColor(95, 105, 100);
    p.setPen(QPen(fill.darker(170), 1.0));
    p.setBrush(fill);
    p.drawPath(path);
}

}  // namespace talvo

#include "moc_ArrowLamp.cpp"
