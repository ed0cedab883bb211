#pragma once
// The delay window of one channel: "LEFT DELAY" (TForm9) or "RIGHT DELAY" (TForm10). A thin
// view over its DelayModel: the slider, the value box and the "Units" group forward their
// events to the model and show what it reports. Created once at start-up, opened modally from
// the signal-flow panel's Delay block.

#include <array>

#include <QDialog>

#include "editors/DelayModel.h"

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace talvo {

class TrackSlider;
class ValueBox;

class DelayWindow : public QDialog {
    Q_OBJECT
public:
    explicit DelayWindow(DelayModel &model, QWidget *parent = nullptr);

    void ApplyTexts();
    void Open();

    // Handlers of the controls' events.
    void onSliderPressed();
    void onSliderReleased();
    void onSliderMoved(int position);
    void onSliderMoveFinished();
    void onUnitClicked(DelayUnit unit);
    void onValueEntered(double value);
    void onOkClicked();  // OK

    DelayModel &model() { return model_; }
    TrackSlider *slider() const { return slider_; }
    ValueBox *valueBox() const { return valueBox_; }
    QGroupBox *unitsGroup() const { return unitsGroup_; }
    QRadioButton *unitButton(int index) const { return unitButtons_.at(static_cast<std::size_t>(index)); }
    QPushButton *okButton() const { return okButton_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showUnit();

    DelayModel &model_;
    TrackSlider *slider_;
    ValueBox *valueBox_;
    QGroupBox *unitsGroup_;
    std::array<QRadioButton *, 3> unitButtons_{};
    QPushButton *okButton_;
};

}  // namespace talvo
