/*
 * A right-aligned line edit that tells text written by code (showText, kept in shown_) apart from
 * text the operator types. On Enter or on losing focus, take compares the text with shown_.
 * Unchanged text does nothing, and text that does not parse puts shown_ back. A number is clamped
 * to the range and reported, and shown_ is put back if the handler left the box's text different
 * from shown_. readNumber strips the unit and accepts a comma as the decimal point, and readTyped
 * adds the clamp.
 */
#include "widgets/ValueBox.h"

#include <algorithm>
#include <cmath>

#include <QFocusEvent>
#include <QToolTip>

namespace talvo {

ValueBox::ValueBox(QWidget *parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QLineEdit::returnPressed, this, &ValueBox::take);
}

void ValueBox::setRange(double minimum, double maximum)
{
    // Swapped bounds are put in order, so std::clamp in readTyped gets minimum <= maximum.
    minimum_ = std::min(minimum, maximum);
    maximum_ = std::max(minimum, maximum);
}

void ValueBox::showText(const QString &text)
{
    shown_ = text;
    setText(text);
}

std::optional<double> ValueBox::readTyped(const QString &typed) const
{
    const std::optional<double> v = readNumber(typed);
    if (!v)
        return std::nullopt;
    return std::clamp(*v, minimum_, maximum_);
}

std::optional<double> ValueBox::readNumber(const QString &typed) const
{
    QString t = typed.trimmed();
    // The unit matches in any case; for example, with the unit "dB", "-3 DB" reads as -3.
    if (!unit_.isEmpty() && t.endsWith(unit_, Qt::CaseInsensitive))
        t.chop(unit_.size());
    t = t.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    // A result that does not parse or is not finite is refused.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

void ValueBox::take()
{
    if (text() == shown_)
        return;  // nothing typed
    const std::optional<double> v = readTyped(text());
    if (!v) {
        setText(shown_);
        return;
    }
    // readTyped has just succeeded on the same text, so readNumber also has a value here.
    const double typed = *readNumber(text());
    emit valueEntered(*v);
    // The editor normally writes the new value's text; if it did not, the box still shows a
    // value rather than what was typed.
    if (text() != shown_)
        setText(shown_);
    // The two differ only when clamping moved the number; for example, with range 0 to 10, typing
    // 12 gives "12 is outside 0 to 10: set to 10".
    if (typed != *v) {
        notice_ =
            QStringLiteral("%1 is outside %2 to %3: set to %4")
                .arg(QString::number(typed), QString::number(minimum_), QString::number(maximum_), QString::number(*v));
        QToolTip::showText(mapToGlobal(QPoint(0, height())), notice_, this);
        emit valueLimited(notice_);
    }
}

void ValueBox::focusOutEvent(QFocusEvent *event)
{
    // Focus lost to a popup, such as the context menu, leaves the typing in place for later, and a
    // disabled box takes nothing.
    if (isEnabled() && event->reason() != Qt::PopupFocusReason)
        take();
    QLineEdit::focusOutEvent(event);
}

}  // namespace talvo

#include "moc_ValueBox.cpp"
