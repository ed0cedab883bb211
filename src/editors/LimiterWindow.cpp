/*
 * Builds one channel's limiter dialog and keeps it a pure view of its LimiterModel. Widget events
 * go to the model through Guarded. The model's valueChanged, valueTextChanged and controlsChanged
 * signals move the sliders, boxes, lamp and enabled states back, so the window keeps no values of
 * its own. The threshold slider stands vertically on the left beside the lamp and ON switch. Hold,
 * attack and decay each sit in a group box with their unit label on the right.
 */
#include "editors/LimiterWindow.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "editors/EditorWindowParts.h"
#include "widgets/ArrowLamp.h"
#include "widgets/TrackSlider.h"
#include "widgets/ValueBox.h"

namespace talvo {

namespace {

// Only the threshold slider gets a fixed height; the three group sliders get a fixed width
// instead.
constexpr int kThresholdSliderHeight = 230;
constexpr int kGroupSliderWidth = 190;
constexpr int kLimiterWheelStep = 1;
// The threshold box shows slider positions in dB: range 0..64 becomes -41..23, and position 0
// reads "-41dB".
constexpr int kThresholdOffsetDb = 41;  // threshold = position - 41 dB

// The rows of kGroupTexts belong to parameter indices 1..3 and are read as kGroupTexts[i - 1]; the
// threshold has none.
struct GroupText {
    const char *title;
    const char *unit;
};
// Hold, attack and decay: their groups and unit labels.
constexpr GroupText kGroupTexts[] = {{"Hold Time", "ms"}, {"Attack Time CST", "dB/sec"}, {"Decay Time", "dB/sec"}};

}  // namespace

LimiterWindow::LimiterWindow(LimiterModel &model, QWidget *parent) : QDialog(parent), model_(model)
{
    SetUpEditorWindow(this, model_.traits().objectName);

    // Index i names the widgets fctrackbar(i+1) and edit(i+1), so the threshold is
    // fctrackbar1/edit1.
    for (LimiterParameter p : kLimiterParameters) {
        const std::size_t i = index(p);
        const LimiterRange range = LimiterParameterRange(p);
        const bool threshold = p == LimiterParameter::Threshold;
        sliders_[i] =
            MakeEditorSlider(this, QStringLiteral("fctrackbar%1").arg(i + 1), threshold ? Qt::Vertical : Qt::Horizontal,
                             range.min, range.max, kLimiterWheelStep);
        // The threshold box takes decibels; the slider is 41 positions above them.
        boxes_[i] = threshold ? MakeValueBox(this, QStringLiteral("edit1"), QStringLiteral("dB"),
                                             range.min - kThresholdOffsetDb, range.max - kThresholdOffsetDb,
                                             QStringLiteral("-41dB"))
                              : MakeValueBox(this, QStringLiteral("edit%1").arg(i + 1), QString(), range.min, range.max,
                                             QStringLiteral("10000"));
        // The first display comes from the model before the connections below exist, so these
        // initial settings reach no handler.
        ShowSliderPosition(sliders_[i], model_.value(p));
        boxes_[i]->showText(model_.valueText(p));

        // Each lambda captures its own parameter, so one handler method serves all four sliders.
        TrackSlider *s = sliders_[i];
        connect(s, &TrackSlider::mousePressed, this, [this, p] { onSliderPressed(p); });
        connect(s, &TrackSlider::mouseReleased, this, [this, p] { onSliderReleased(p); });
        connect(s, &TrackSlider::positionChanged, this, [this, p](int v) { onSliderMoved(p, v); });
        connect(s, &TrackSlider::positionChangeFinished, this, [this, p] { onSliderMoveFinished(p); });
        connect(boxes_[i], &ValueBox::valueEntered, this, [this, p](double v) { onValueEntered(p, v); });
    }
    sliders_[0]->setFixedHeight(kThresholdSliderHeight);

    auto *right = new QVBoxLayout;
    right->setSpacing(6);
    // Starts at 1: the threshold has no group or unit label, leaving groups_[0] and unitLabels_[0]
    // null.
    for (std::size_t i = 1; i < kLimiterParameterCount; ++i) {
        groups_[i] = new QGroupBox(this);
        groups_[i]->setObjectName(QStringLiteral("GroupBox%1").arg(i));
        unitLabels_[i] = new QLabel(groups_[i]);
        unitLabels_[i]->setObjectName(QStringLiteral("Label%1").arg(i));
        // The slider and box were created with the dialog as parent; reparenting moves them into
        // the group that the row layout fills.
        sliders_[i]->setParent(groups_[i]);
        boxes_[i]->setParent(groups_[i]);
        sliders_[i]->setFixedWidth(kGroupSliderWidth);
        auto *row = new QHBoxLayout(groups_[i]);
        row->setContentsMargins(10, 4, 10, 6);
        row->setSpacing(8);
        row->addWidget(sliders_[i], 1);
        row->addWidget(boxes_[i]);
        row->addWidget(unitLabels_[i]);
        right->addWidget(groups_[i]);
    }
    right->addStretch(1);

    switchButton_ = MakeEditorButton(this, QStringLiteral("dxButton1"));
    okButton_ = MakeEditorButton(this, QStringLiteral("dxButton2"));
    lamp_ = MakeButtonLamp(this);

    // Column 0 holds the threshold slider over rows 1..3 under its box. Column 1 holds the lamp
    // above ON. Column 2 holds the groups over rows 0..2, with OK at the bottom of row 3, which
    // takes the spare height.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(14, 12, 14, 12);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    grid->addWidget(boxes_[0], 0, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(sliders_[0], 1, 0, 3, 1, Qt::AlignHCenter | Qt::AlignTop);
    grid->addWidget(lamp_, 1, 1, Qt::AlignHCenter | Qt::AlignBottom);
    grid->addWidget(switchButton_, 2, 1, Qt::AlignTop);
    grid->addLayout(right, 0, 2, 3, 1);
    grid->setRowStretch(3, 1);
    grid->addWidget(okButton_, 3, 2, Qt::AlignBottom | Qt::AlignRight);

    connect(switchButton_, &QPushButton::clicked, this, &LimiterWindow::onSwitchClicked);
    connect(okButton_, &QPushButton::clicked, this, &LimiterWindow::onOkClicked);
    // From here on, the model's changes reach the widgets only through these three signals.
    connect(&model_, &LimiterModel::valueChanged, this,
            [this](LimiterParameter p, int v) { ShowSliderPosition(sliders_[index(p)], v); });
    connect(&model_, &LimiterModel::valueTextChanged, this,
            [this](LimiterParameter p, const QString &text) { boxes_[index(p)]->showText(text); });
    connect(&model_, &LimiterModel::controlsChanged, this, &LimiterWindow::showControls);

    // The on/off state is applied once by hand; controlsChanged covers only later changes.
    showControls();
    ApplyTexts();
    // Sized after ApplyTexts so the fixed size includes the titles and button texts.
    setFixedSize(sizeHint());
}

// Null for the threshold, which has no group.
QGroupBox *LimiterWindow::group(LimiterParameter parameter) const
{
    return groups_[index(parameter)];
}

void LimiterWindow::ApplyTexts()
{
    setWindowTitle(QString::fromLatin1(model_.traits().caption));
    for (std::size_t i = 1; i < kLimiterParameterCount; ++i) {
        groups_[i]->setTitle(QString::fromLatin1(kGroupTexts[i - 1].title));
        unitLabels_[i]->setText(QString::fromLatin1(kGroupTexts[i - 1].unit));
    }
    switchButton_->setText(QStringLiteral("ON"));
    okButton_->setText(QStringLiteral("OK"));
}

// Modal: returns only after OK or closing.
void LimiterWindow::Open()
{
    exec();
}

// While the limiter is off, the threshold slider and box are disabled and the lamp is dark.
void LimiterWindow::showControls()
{
    sliders_[0]->setEnabled(model_.thresholdEnabled());
    boxes_[0]->setEnabled(model_.thresholdEnabled());
    lamp_->setLit(model_.lampLit());
}

void LimiterWindow::onSliderPressed(LimiterParameter p)
{
    Guarded([this, p] { model_.SliderPressed(p); });
}
void LimiterWindow::onSliderReleased(LimiterParameter p)
{
    Guarded([this, p] { model_.SliderReleased(p); });
}
void LimiterWindow::onSliderMoved(LimiterParameter p, int position)
{
    Guarded([this, p, position] { model_.PositionChanged(p, position); });
}
void LimiterWindow::onSliderMoveFinished(LimiterParameter p)
{
    Guarded([this, p] { model_.PositionChangeFinished(p); });
}
void LimiterWindow::onValueEntered(LimiterParameter p, double value)
{
    Guarded([this, p, value] { model_.ValueEntered(p, value); });
}
void LimiterWindow::onSwitchClicked()
{
    Guarded([this] { model_.OnClicked(); });
}
// OK only closes the dialog; nothing is sent.
void LimiterWindow::onOkClicked()
{
    accept();
}

// The base class handles the show first; only then does the model clear its drags and pending
// resends.
void LimiterWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Guarded([this] { model_.Shown(); });
}

}  // namespace talvo

#include "moc_LimiterWindow.cpp"
