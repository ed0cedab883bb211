#pragma once
// A processing block of the signal-flow diagram: a push button drawn as a raised gradient tile
// with its caption centred, so that the diagram reads as a chain of hardware stages. A block may
// also show its stage's value under the caption, in a small dark display: a text ("-12.5dB"),
// or a curve (the equaliser's response).

#include <QColor>
#include <QList>
#include <QPointF>
#include <QPushButton>

namespace talvo {

class BlockButton : public QPushButton {
    Q_OBJECT
public:
    explicit BlockButton(const QString &text = {}, QWidget *parent = nullptr);

    void setBaseColor(const QColor &color);
    QColor baseColor() const { return base_; }

    // The value shown under the caption; empty shows none. Lines split at '\n'.
    void setValueText(const QString &text);
    QString valueText() const { return valueText_; }
    // A curve in the value display: x from 0 (left) to 1 (right), y from -1 (bottom) to 1 (top),
    // 0 on the display's middle line. Empty shows none.
    void setValueCurve(const QList<QPointF> &points);
    const QList<QPointF> &valueCurve() const { return valueCurve_; }
    // Whether a value (text or curve) is shown.
    bool hasValue() const { return !valueText_.isEmpty() || !valueCurve_.isEmpty(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QFont valueFont() const;
    // The display's rectangle inside the tile `r` (the lower part).
    QRectF valueRect(const QRectF &r) const;

    QColor base_{38, 92, 150};
    QString valueText_;
    QList<QPointF> valueCurve_;
    bool hovered_ = false;
};

}  // namespace talvo
