/*
 * Paints a push button as a rounded gradient tile with a caption, and optionally a dark value
 * display under the caption that holds a text, a curve, or both. Each setter stores its value and
 * schedules a repaint. setValueText also asks for new geometry, because minimumSizeHint measures
 * the widest line of the text. minimumSizeHint and paintEvent both use valueFont, and paintEvent
 * places the display with valueRect, so the measured width and the painted display share one font
 * and one set of margins.
 */
#include "widgets/BlockButton.h"

#include <algorithm>

#include <QEnterEvent>
#include <QLinearGradient>
#include <QPainter>

namespace talvo {

BlockButton::BlockButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setBold(true);
    setFont(f);
}

void BlockButton::setBaseColor(const QColor &color)
{
    base_ = color;
    update();
}

void BlockButton::setValueText(const QString &text)
{
    if (text == valueText_)
        return;
    valueText_ = text;
    // The minimum width depends on the value's lines, so the layout must ask for the size hints
    // again.
    updateGeometry();
    update();
}

void BlockButton::setValueCurve(const QList<QPointF> &points)
{
    // QList compares element by element, so an identical curve returns early and is not repainted.
    if (points == valueCurve_)
        return;
    valueCurve_ = points;
    update();
}

QRectF BlockButton::valueRect(const QRectF &r) const
{
    // The caption keeps the upper line; the display fills the rest with a small margin.
    const qreal captionHeight = QFontMetricsF(font()).height() + 4;
    // For example, a tile rectangle 42 pixels tall with a font height of 16 gives a display that
    // starts 20 pixels below the tile's top and is 42 - 20 - 5 = 17 pixels tall.
    return QRectF(r.left() + 5, r.top() + captionHeight, r.width() - 10, r.height() - captionHeight - 5);
}

QSize BlockButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // The width is at least 72 pixels, or the caption's advance plus 12 pixels on each side; the
    // height stays 44, matching the vertical Fixed size policy.
    return {qMax(72, fm.horizontalAdvance(text()) + 24), 44};
}

QSize BlockButton::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    // The caption alone needs its own advance plus 6 pixels on each side.
    int width = fm.horizontalAdvance(text()) + 12;
    // Room for the widest line of the value, in its own font, inside the display.
    if (!valueText_.isEmpty()) {
        const QFontMetrics small(valueFont());
        for (const QString &line : valueText_.split(QLatin1Char('\n')))
            width = std::max(width, small.horizontalAdvance(line) + 16);
    }
    return {width, 44};
}

QFont BlockButton::valueFont() const
{
    QFont small = font();
    // A value with several lines is drawn at 0.8 of the button font, and a single line at 0.88.
    small.setPointSizeF(font().pointSizeF() * (valueText_.contains(QLatin1Char('\n')) ? 0.8 : 0.88));
    return small;
}

void BlockButton::enterEvent(QEnterEvent *event)
{
    // The hover flag only lightens the base colour in paintEvent, which draws the whole button by
    // hand.
    hovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void BlockButton::leaveEvent(QEvent *event)
{
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void BlockButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insetting by one pixel keeps the one-pixel outline inside the widget.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);

    // A disabled button ignores both the base colour and hover and uses a fixed grey.
    QColor base = isEnabled() ? base_ : QColor(130, 136, 142);
    if (isEnabled() && hovered_)
        base = base.lighter(118);
    // A checked button is drawn pressed in, the same as one held down.
    const bool sunken = isDown() || isChecked();

    QLinearGradient g(r.topLeft(), r.bottomLeft());
    // A raised tile runs from light at the top to dark at the bottom, with a sharp step between
    // 0.48 and 0.52; a sunken tile darkens the top instead, so it looks pressed in.
    g.setColorAt(0.0, sunken ? base.darker(125) : base.lighter(150));
    g.setColorAt(0.48, sunken ? base.darker(110) : base.lighter(110));
    g.setColorAt(0.52, sunken ? base.darker(105) : base);
    g.setColorAt(1.0, sunken ? base : base.darker(135));
    p.setPen(QPen(base.darker(190), 1.0));
    p.setBrush(g);
    p.drawRoundedRect(r, 5, 5);

    if (hasFocus()) {
        p.setPen(QPen(QColor(255, 255, 255, 150), 1.0, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(3, 3, -3, -3), 3, 3);
    }

    p.setPen(isEnabled() ? QColor(Qt::white) : QColor(225, 228, 230));
    p.setFont(font());
    // Without a value, the caption is centred in the whole tile; when sunken, the one-pixel
    // downward shift makes the text move with the press.
    if (!hasValue()) {
        p.drawText(r.translated(0, sunken ? 1 : 0), Qt::AlignCenter, text());
        return;
    }
    const QRectF shift = r.translated(0, sunken ? 1 : 0);
    // With a value, the caption takes a strip one font line plus 2 pixels tall, starting 2 pixels
    // down; it ends exactly where valueRect begins the display.
    p.drawText(QRectF(shift.left(), shift.top() + 2, shift.width(), QFontMetricsF(font()).height() + 2),
               Qt::AlignHCenter | Qt::AlignVCenter, text());

    // The value in a dark inset, lit like a display: it reads at a glance on every base colour.
    const QRectF display = valueRect(shift);
    p.setPen(QPen(QColor(0, 0, 0, 150), 1.0));
    p.setBrush(isEnabled() ? QColor(14, 20, 28) : QColor(70, 74, 80));
    p.drawRoundedRect(display, 3, 3);
    const QColor lit = isEnabled() ? QColor(255, 214, 120) : QColor(200, 204, 208);
    if (!valueCurve_.isEmpty()) {
        const QRectF plot = display.adjusted(3, 3, -3, -3);
        p.setPen(QPen(QColor(255, 255, 255, 45), 1.0));
        // A faint line across the middle of the plot marks y = 0 of the curve.
        p.drawLine(QPointF(plot.left(), plot.center().y()), QPointF(plot.right(), plot.center().y()));
        QPolygonF line;
        line.reserve(valueCurve_.size());
        // x is scaled from 0 to 1 across the plot as given, while y is clamped to -1..1 with 1 at
        // the top; for example, in a 40-pixel-tall plot, y = 0.5 lies 10 pixels above the middle
        // line.
        for (const QPointF &pt : valueCurve_)
            line << QPointF(plot.left() + pt.x() * plot.width(),
                            plot.center().y() - std::clamp(pt.y(), -1.0, 1.0) * plot.height() / 2);
        p.setPen(QPen(lit, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(line);
    }
    // The text is drawn after the curve, so it lies on top when both are set.
    if (!valueText_.isEmpty()) {
        p.setFont(valueFont());
        p.setPen(lit);
        p.drawText(display, Qt::AlignCenter, valueText_);
    }
}

}  // namespace talvo

#include "moc_BlockButton.cpp"
