/*
 * Builds the sine test-signal dialog and forwards each control event to the SineGenerator it is
 * given, every call wrapped in Guarded. The generator answers through its signals, which move the
 * frequency slider, set the frequency text, enable the Auto, Pause and Stop buttons and show the
 * sweep step; the window keeps no sweep state of its own. At construction the widgets are filled
 * from the generator's current values, so the dialog matches it before any signal arrives. Showing
 * the window calls Shown and hiding it calls Closed.
 */
#include "testsignal/SineWindow.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "editors/EditorWindowParts.h"
#include "testsignal/TestSignalController.h"
#include "widgets/TrackSlider.h"

namespace talvo {

namespace {
constexpr int kFrequencySliderWidth = 380;
constexpr int kSpeedSliderHeight = 90;
constexpr int kFrequencyPageStep = 10;
}  // namespace

SineWindow::SineWindow(SineGenerator &generator, QWidget *parent) : QDialog(parent), generator_(generator)
{
    SetUpEditorWindow(this, "TForm20");

    // The frequency slider runs over sweep indexes, 0 to kSweepIndexMax, not hertz; arrow keys
    // move one index and Page keys ten.
    slider_ = MakeEditorSlider(this, QStringLiteral("fctrackbar1"), Qt::Horizontal, 0, kSweepIndexMax, 1);
    slider_->setSingleStep(1);
    slider_->setPageStep(kFrequencyPageStep);
    slider_->setFixedWidth(kFrequencySliderWidth);
    // The captions only label the two ends of the slider's range.
    lowCaption_ = new QLabel(QStringLiteral("20Hz"), this);
    highCaption_ = new QLabel(QStringLiteral("20KHz"), this);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("Edit1"));
    field_->setAlignment(Qt::AlignCenter);
    field_->setFixedWidth(110);
    auto_ = MakeEditorButton(this, QStringLiteral("AutoButton"));
    pause_ = MakeEditorButton(this, QStringLiteral("PauseButton"));
    stop_ = MakeEditorButton(this, QStringLiteral("StopButton"));
    ok_ = MakeEditorButton(this, QStringLiteral("OKButton"));

    speedGroup_ = new QGroupBox(this);
    speedGroup_->setObjectName(QStringLiteral("ScanSpeed"));
    // The speed slider and the spin box below share the range kSweepStepMin..kSweepStepMax and
    // both set the same sweep step.
    speedSlider_ =
        MakeEditorSlider(speedGroup_, QStringLiteral("SpeedSlider"), Qt::Vertical, kSweepStepMin, kSweepStepMax, 1);
    speedSlider_->setFixedHeight(kSpeedSliderHeight);
    speedField_ = new QSpinBox(speedGroup_);
    speedField_->setObjectName(QStringLiteral("SpeedField"));
    speedField_->setRange(kSweepStepMin, kSweepStepMax);
    auto *speedLayout = new QHBoxLayout(speedGroup_);
    speedLayout->setContentsMargins(10, 8, 10, 8);
    speedLayout->addWidget(speedSlider_);
    speedLayout->addWidget(speedField_, 0, Qt::AlignVCenter);

    auto *captions = new QHBoxLayout;
    captions->addWidget(lowCaption_);
    captions->addStretch(1);
    captions->addWidget(field_);
    captions->addStretch(1);
    captions->addWidget(highCaption_);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(auto_);
    buttons->addWidget(pause_);
    buttons->addWidget(stop_);
    buttons->addStretch(1);
    auto *frequency = new QVBoxLayout;
    frequency->setSpacing(10);
    frequency->addWidget(slider_);
    frequency->addLayout(captions);
    frequency->addSpacing(8);
    frequency->addLayout(buttons);
    frequency->addStretch(1);
    auto *side = new QVBoxLayout;
    side->addWidget(speedGroup_);
    side->addStretch(1);
    side->addWidget(ok_, 0, Qt::AlignRight);
    auto *whole = new QHBoxLayout(this);
    whole->setContentsMargins(14, 12, 14, 12);
    whole->setSpacing(18);
    whole->addLayout(frequency);
    whole->addLayout(side);

    // Press, move, move-finished and release each reach the generator as a call of their own.
    connect(slider_, &TrackSlider::mousePressed, this, [this] { Guarded([this] { generator_.SliderClicked(); }); });
    connect(slider_, &TrackSlider::positionChanged, this,
            [this](int p) { Guarded([this, p] { generator_.SliderMoved(p); }); });
    connect(slider_, &TrackSlider::positionChangeFinished, this,
            [this] { Guarded([this] { generator_.SliderMoveFinished(); }); });
    connect(slider_, &TrackSlider::mouseReleased, this,
            [this] { Guarded([this] { generator_.SliderMouseReleased(); }); });
    // Typed frequency text goes to the generator only on Return, as the field's raw text.
    connect(field_, &QLineEdit::returnPressed, this,
            [this] { Guarded([this] { generator_.FrequencyEntered(field_->text()); }); });
    connect(auto_, &QPushButton::clicked, this, [this] { Guarded([this] { generator_.AutoClicked(); }); });
    connect(pause_, &QPushButton::clicked, this, [this] { Guarded([this] { generator_.PauseClicked(); }); });
    connect(stop_, &QPushButton::clicked, this, [this] { Guarded([this] { generator_.StopClicked(); }); });
    // OK tells the generator the window closes before the dialog is accepted.
    connect(ok_, &QPushButton::clicked, this, [this] {
        Guarded([this] { generator_.Closed(); });
        accept();
    });
    connect(speedSlider_, &TrackSlider::positionChanged, this,
            [this](int step) { Guarded([this, step] { generator_.SetSweepStep(step); }); });
    // Both speed controls feed SetSweepStep; the generator's sweepStepChanged then brings both
    // back into line through showSweepStep.
    connect(speedField_, &QSpinBox::valueChanged, this,
            [this](int step) { Guarded([this, step] { generator_.SetSweepStep(step); }); });

    connect(&generator_, &SineGenerator::sliderPositionChanged, this,
            [this](int p) { ShowSliderPosition(slider_, p); });
    connect(&generator_, &SineGenerator::frequencyTextChanged, field_, &QLineEdit::setText);
    connect(&generator_, &SineGenerator::controlsChanged, this, &SineWindow::showControls);
    connect(&generator_, &SineGenerator::sweepStepChanged, this, &SineWindow::showSweepStep);

    ShowSliderPosition(slider_, generator_.sliderPosition());
    field_->setText(generator_.frequencyText());
    showSweepStep(generator_.sweepStep());
    showControls();
    // Texts are set before the fixed size is taken, so sizeHint already allows for them.
    ApplyTexts();
    setFixedSize(sizeHint());
}

void SineWindow::ApplyTexts()
{
    setWindowTitle(QStringLiteral("Sine Ware"));
    speedGroup_->setTitle(QStringLiteral("Scan Speed"));
    auto_->setText(QStringLiteral("Auto"));
    pause_->setText(QStringLiteral("Pause"));
    stop_->setText(QStringLiteral("Stop"));
    ok_->setText(QStringLiteral("OK"));
}

void SineWindow::Open()
{
    if (!generator_.CanOpen())
        return;  // the "Noise" button has no action
    // Texts are set again on each opening, before the modal loop starts.
    ApplyTexts();
    exec();
}

void SineWindow::showControls()
{
    // The enabled states are read from the generator each time it reports a change.
    auto_->setEnabled(generator_.autoEnabled());
    pause_->setEnabled(generator_.pauseEnabled());
    stop_->setEnabled(generator_.stopEnabled());
}

void SineWindow::showSweepStep(int step)
{
    ShowSliderPosition(speedSlider_, step);
    // The spin box is set only when it differs, with its signals blocked, so showing a step does
    // not feed it back into SetSweepStep.
    if (speedField_->value() != step) {
        const QSignalBlocker quiet(speedField_);
        speedField_->setValue(step);
    }
}

void SineWindow::showEvent(QShowEvent *event)
{
    // The base handler runs first, so Shown is called once the dialog is on its way to the screen.
    QDialog::showEvent(event);
    Guarded([this] { generator_.Shown(); });
}

void SineWindow::hideEvent(QHideEvent *event)
{
    // Every hide, whether by OK, Escape or the window's close button, reaches the generator here
    // before the base handler runs.
    Guarded([this] { generator_.Closed(); });
    QDialog::hideEvent(event);
}

}  // namespace talvo

#include "moc_SineWindow.cpp"
