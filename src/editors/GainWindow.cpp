/*
 * Builds one channel's gain dialog and wires it both ways to its GainModel. Each control event
 * goes through Guarded into the matching model call, and the model's positionChanged,
 * valueTextChanged and controlsChanged signals repaint the slider, box, buttons and lamp. The
 * model holds all the state; the window keeps only widget pointers. Open readies the model for the
 * test state before the modal loop, and the show and hide events tell the model whether a slider
 * can still be held.
 */
#include "editors/GainWindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "editors/EditorWindowParts.h"
#include "editors/GainModel.h"
#include "widgets/ArrowLamp.h"
#include "widgets/TrackSlider.h"
#include "widgets/ValueBox.h"

namespace talvo {

namespace {
constexpr int kGainSliderHeight = 230;
constexpr double kGainBoxMin = -60.0;
constexpr double kGainBoxMax = 6.0;
}  // namespace

GainWindow::GainWindow(GainModel &model, QWidget *parent) : QDialog(parent), model_(model)
{
    const GainEditorTraits &traits = model_.traits();
    SetUpEditorWindow(this, traits.objectName);

    slider_ = MakeEditorSlider(this, QStringLiteral("fctrackbar1"), Qt::Vertical, kGainSliderMin, kGainSliderMax,
                               traits.wheelStep);
    slider_->setPageStep(kGainPageStep);
    slider_->setSingleStep(kGainArrowStep);
    // The mouse mode follows traits.dragAnywhere alone: the right channel drags from anywhere, and
    // the left pages toward a click.
    slider_->setMouseMode(traits.dragAnywhere ? TrackSlider::MouseMode::DragAnywhere
                                              : TrackSlider::MouseMode::PageTowardClick);
    slider_->setFixedHeight(kGainSliderHeight);
    // The widest text is the longest gain text, so the box fits every value from -60.0 to 6.0 dB.
    valueBox_ = MakeValueBox(this, QStringLiteral("edit1"), QStringLiteral("dB"), kGainBoxMin, kGainBoxMax,
                             QStringLiteral("-60.0dB"));
    muteButton_ = MakeEditorButton(this, QStringLiteral("dxButton2"));
    okButton_ = MakeEditorButton(this, QStringLiteral("dxButton1"));
    led_ = MakeButtonLamp(this);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(14, 12, 14, 12);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    grid->addWidget(valueBox_, 0, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(slider_, 1, 0, 4, 1, Qt::AlignHCenter);
    grid->addWidget(led_, 1, 1, Qt::AlignHCenter | Qt::AlignBottom);
    grid->addWidget(muteButton_, 2, 1, Qt::AlignTop);
    // Row 3 takes all spare height. This keeps MUTE under the lamp at the top and OK at the
    // bottom, beside the 230-pixel slider that spans rows 1 to 4.
    grid->setRowStretch(3, 1);
    grid->addWidget(okButton_, 4, 1, Qt::AlignBottom);

    connect(slider_, &TrackSlider::mousePressed, this, &GainWindow::onSliderPressed);
    connect(slider_, &TrackSlider::keyPressed, this, &GainWindow::onSliderKeyPressed);
    connect(slider_, &TrackSlider::mouseReleased, this, &GainWindow::onSliderReleased);
    connect(slider_, &TrackSlider::keyReleased, this, &GainWindow::onSliderKeyReleased);
    connect(slider_, &TrackSlider::positionChanged, this, &GainWindow::onSliderMoved);
    connect(slider_, &TrackSlider::positionChangeFinished, this, &GainWindow::onSliderMoveFinished);
    connect(valueBox_, &ValueBox::valueEntered, this, &GainWindow::edit1ChangeUser);
    connect(muteButton_, &QPushButton::clicked, this, &GainWindow::onMuteClicked);
    connect(okButton_, &QPushButton::clicked, this, &GainWindow::onOkClicked);

    // ShowSliderPosition is used so that a position the model publishes does not come back through
    // onSliderMoved as an operator's move and get sent again.
    connect(&model_, &GainModel::positionChanged, this, [this](int p) { ShowSliderPosition(slider_, p); });
    connect(&model_, &GainModel::valueTextChanged, valueBox_, &ValueBox::showText);
    connect(&model_, &GainModel::controlsChanged, this, &GainWindow::showControls);

    // The texts are set before setFixedSize, so that sizeHint already counts the button captions.
    showControls();
    ApplyTexts();
    setFixedSize(sizeHint());
}

void GainWindow::ApplyTexts()
{
    setWindowTitle(QString::fromLatin1(model_.traits().caption));
    muteButton_->setText(QStringLiteral("MUTE"));
    okButton_->setText(QStringLiteral("OK"));
}

void GainWindow::Open()
{
    // PrepareOpen runs before exec, so the enabled flags already match a running sine or noise
    // test when the window first appears.
    Guarded([this] { model_.PrepareOpen(); });
    exec();
}

void GainWindow::showControls()
{
    // The whole state, position included: applying a program may have set it without a move.
    ShowSliderPosition(slider_, model_.position());
    valueBox_->showText(model_.valueText());
    slider_->setEnabled(model_.sliderEnabled());
    valueBox_->setEnabled(model_.editEnabled());
    muteButton_->setEnabled(model_.muteButtonEnabled());
    led_->setLit(model_.lampLit());
}

void GainWindow::onSliderPressed()
{
    Guarded([this] { model_.SliderPressed(); });
}
void GainWindow::onSliderKeyPressed()
{
    Guarded([this] { model_.SliderPressed(); });
}
void GainWindow::onSliderReleased()
{
    Guarded([this] { model_.SliderReleased(); });
}
void GainWindow::onSliderKeyReleased()
{
    Guarded([this] { model_.SliderReleased(); });
}
void GainWindow::onSliderMoved(int position)
{
    // The slider's int position goes in as a double. The model ignores it while the slider is
    // disabled or the position is unchanged.
    Guarded([this, position] { model_.PositionChanged(position); });
}
void GainWindow::onSliderMoveFinished()
{
    Guarded([this] { model_.PositionChangeFinished(); });
}
void GainWindow::edit1ChangeUser(double db)
{
    Guarded([this, db] { model_.ValueEntered(db); });
}
void GainWindow::onMuteClicked()
{
    Guarded([this] { model_.MuteClicked(); });
}

void GainWindow::onOkClicked()
{
    Guarded([this] { model_.Closed(); });
    // Closed runs again from hideEvent when accept hides the dialog. It only clears the shown
    // flag, so the second call changes nothing.
    accept();
}

void GainWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Shown clears the drag state, pending resends included, so a held slider left from an earlier
    // opening does not carry over.
    Guarded([this] { model_.Shown(); });
}

void GainWindow::hideEvent(QHideEvent *event)
{
    Guarded([this] { model_.Closed(); });
    QDialog::hideEvent(event);
}

}  // namespace talvo

#include "moc_GainWindow.cpp"
