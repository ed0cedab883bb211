#pragma once
// The gain and mute window of one channel: "LEFT VOL" (TForm5) or "RIGHT VOL" (TForm6). A thin
// view over its GainModel: the handlers below forward the controls' events to the model, and
// the controls show what the model reports. Created once at start-up, opened modally from the
// signal-flow panel's Gain block.

#include <QDialog>

class QPushButton;

namespace talvo {

class ArrowLamp;
class GainModel;
class TrackSlider;
class ValueBox;

class GainWindow : public QDialog {
    Q_OBJECT
public:
    explicit GainWindow(GainModel &model, QWidget *parent = nullptr);

    void ApplyTexts();
    // The Gain block: ready the controls for the current test state, then show modally.
    void Open();

    // Handlers, named after what the operator did.
    void onSliderPressed();
    void onSliderKeyPressed();
    void onSliderReleased();
    void onSliderKeyReleased();
    void onSliderMoved(int position);
    void onSliderMoveFinished();
    void edit1ChangeUser(double db);
    void onMuteClicked();  // MUTE
    void onOkClicked();    // OK

    GainModel &model() { return model_; }
    TrackSlider *slider() const { return slider_; }
    ValueBox *valueBox() const { return valueBox_; }
    QPushButton *muteButton() const { return muteButton_; }
    QPushButton *okButton() const { return okButton_; }
    ArrowLamp *lamp() const { return led_; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showControls();

    GainModel &model_;
    TrackSlider *slider_;
    ValueBox *valueBox_;
    QPushButton *muteButton_;
    QPushButton *okButton_;
    ArrowLamp *led_;
};

}  // namespace talvo
