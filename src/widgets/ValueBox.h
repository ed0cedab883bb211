#pragma once
// A numeric value box: a line edit that shows whatever text its editor writes (for example
// "-12.5dB" or "3.50MS") and lets the operator type a number. A typed number, with or without
// the unit text after it, is limited to the box's range and reported by valueEntered; a number
// beyond the range is also told (valueLimited, and a tip at the box), so that the operator
// knows the value shown is the range's end and not what was typed. Text that does not read as
// a number puts the last shown text back and reports nothing.

#include <optional>

#include <QLineEdit>

namespace talvo {

class ValueBox : public QLineEdit {
    Q_OBJECT
public:
    explicit ValueBox(QWidget *parent = nullptr);

    // The unit the box's texts end with (may be empty); typed numbers may carry it.
    QString unit() const { return unit_; }
    void setUnit(const QString &unit) { unit_ = unit; }
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    void setRange(double minimum, double maximum);
    void setMaximum(double maximum) { setRange(minimum_, maximum); }

    // The text the editor shows (not a user entry).
    void showText(const QString &text);

    // What valueEntered would report for this typed text (limited to the range), or nothing.
    std::optional<double> readTyped(const QString &text) const;
    // What the box said of the last value typed beyond its range ("" before any).
    QString lastNotice() const { return notice_; }

signals:
    // The operator entered a value (Enter, or leaving the box after typing).
    void valueEntered(double value);
    // The value typed was beyond the range and was set to its end: says which.
    void valueLimited(const QString &notice);

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    void take();
    // The typed number, not yet limited.
    std::optional<double> readNumber(const QString &text) const;

    QString unit_;
    QString shown_;
    double minimum_ = 0.0;
    double maximum_ = 0.0;
    QString notice_;
};

}  // namespace talvo
