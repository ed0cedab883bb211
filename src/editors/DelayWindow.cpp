/*
 * Builds the delay dialog: a vertical slider, a value box, a group of three unit radio buttons and
 * OK, laid out in one grid. Each control event reaches the model through Guarded. The model's
 * signals move the slider quietly through ShowSliderPosition and update the value box text and the
 * unit. The constructor shows the model's current position and unit and sets the texts before
 * fixing the window's size.
 */
#include "editors/DelayWindow.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "editors/DelayModel.h"
#include "editors/EditorWindowParts.h"
#include "widgets/TrackSlider.h"
#include "widgets/ValueBox.h"

namespace talvo {

namespace {
constexpr int kDelaySliderHeight = 230;
constexpr int kDelayWheelStep = 1;
// The index of each radio button selects its unit from this array. showUnit also uses a DelayUnit
// value directly as an index, so the order here must follow the enum's values.
constexpr DelayUnit kUnits[] = {DelayUnit::Millisecond, DelayUnit::Meter, DelayUnit::Feet};
}  // namespace

DelayWindow::DelayWindow(DelayModel &model, QWidget *parent) : QDialog(parent), model_(model)
{
    SetUpEditorWindow(this, model_.traits().objectName);

    // The slider spans the model's whole position range and moves one position per wheel step.
    slider_ = MakeEditorSlider(this, QStringLiteral("fctrackbar1"), Qt::Vertical, kDelaySliderMin, kDelaySliderMax,
                               kDelayWheelStep);
    slider_->setFixedHeight(kDelaySliderHeight);
    // The box starts with no unit and a range of 0 to 0. showUnit sets both below. "7.00FT__" is
    // the width reference used to size the box.
    valueBox_ = MakeValueBox(this, QStringLiteral("EDIT1"), QString(), 0.0, 0.0, QStringLiteral("7.00FT__"));

    unitsGroup_ = new QGroupBox(this);
    unitsGroup_->setObjectName(QStringLiteral("GroupBox1"));
    auto *units = new QVBoxLayout(unitsGroup_);
    units->setContentsMargins(10, 6, 10, 8);
    for (std::size_t i = 0; i < unitButtons_.size(); ++i) {
        unitButtons_[i] = new QRadioButton(unitsGroup_);
        // The buttons are named RadioButton1 to RadioButton3, with i + 1.
        unitButtons_[i]->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        units->addWidget(unitButtons_[i]);
    }
    okButton_ = MakeEditorButton(this, QStringLiteral("dxButton1"));

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(14, 12, 14, 12);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    // The value box spans both columns of row 0. The slider runs down rows 1 to 3 of column 0. Row
    // 2 stretches, which keeps the units group at the top and pushes OK to the bottom right.
    grid->addWidget(valueBox_, 0, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(slider_, 1, 0, 3, 1, Qt::AlignHCenter);
    grid->addWidget(unitsGroup_, 1, 1, Qt::AlignTop);
    grid->setRowStretch(2, 1);
    grid->addWidget(okButton_, 3, 1, Qt::AlignBottom | Qt::AlignRight);

    connect(slider_, &TrackSlider::mousePressed, this, &DelayWindow::onSliderPressed);
    connect(slider_, &TrackSlider::mouseReleased, this, &DelayWindow::onSliderReleased);
    connect(slider_, &TrackSlider::positionChanged, this, &DelayWindow::onSliderMoved);
    connect(slider_, &TrackSlider::positionChangeFinished, this, &DelayWindow::onSliderMoveFinished);
    for (std::size_t i = 0; i < unitButtons_.size(); ++i)
        connect(unitButtons_[i], &QRadioButton::clicked, this, [this, i] { onUnitClicked(kUnits[i]); });
    connect(valueBox_, &ValueBox::valueEntered, this, &DelayWindow::onValueEntered);
    connect(okButton_, &QPushButton::clicked, this, &DelayWindow::onOkClicked);

    // ShowSliderPosition blocks the slider's signals, so a position set by the model does not come
    // back as a move.
    connect(&model_, &DelayModel::positionChanged, this, [this](int p) { ShowSliderPosition(slider_, p); });
    connect(&model_, &DelayModel::valueTextChanged, valueBox_, &ValueBox::showText);
    connect(&model_, &DelayModel::unitChanged, this, &DelayWindow::showUnit);

    ShowSliderPosition(slider_, model_.position());
    showUnit();
    ApplyTexts();
    // The size is fixed only after ApplyTexts, so the captions' widths are counted.
    setFixedSize(sizeHint());
}

void DelayWindow::ApplyTexts()
{
    setWindowTitle(QString::fromLatin1(model_.traits().caption));
    unitsGroup_->setTitle(QStringLiteral("Units"));
    for (std::size_t i = 0; i < unitButtons_.size(); ++i)
        unitButtons_[i]->setText(QString::fromLatin1(DelayUnitData(kUnits[i]).label));
    okButton_->setText(QStringLiteral("OK"));
}

void DelayWindow::Open()
{
    exec();
}

void DelayWindow::showUnit()
{
    const DelayUnit unit = model_.unit();
    // Casting the unit to an index assumes the enum's values run 0 to 2 in the order of kUnits.
    unitButtons_[static_cast<std::size_t>(unit)]->setChecked(true);
    valueBox_->setUnit(model_.unitSuffix());
    // The upper limit of the box follows the unit: 7.0 for milliseconds, 2.401 for meters and 7.88
    // for feet.
    valueBox_->setRange(0.0, model_.editMaximum());
    valueBox_->showText(model_.valueText());
}

void DelayWindow::onSliderPressed()
{
    Guarded([this] { model_.SliderPressed(); });
}
void DelayWindow::onSliderReleased()
{
    Guarded([this] { model_.SliderReleased(); });
}
void DelayWindow::onSliderMoved(int position)
{
    Guarded([this, position] { model_.PositionChanged(position); });
}
void DelayWindow::onSliderMoveFinished()
{
    Guarded([this] { model_.PositionChangeFinished(); });
}
void DelayWindow::onUnitClicked(DelayUnit unit)
{
    Guarded([this, unit] { model_.UnitSelected(unit); });
}
void DelayWindow::onValueEntered(double value)
{
    Guarded([this, value] { model_.ValueEntered(value); });
}
void DelayWindow::onOkClicked()
{
    // OK only closes the dialog. Frames went out as the controls were used.
    accept();
}

void DelayWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Reset runs after the base class's show handling, on every opening.
    Guarded([this] { model_.Shown(); });
}

}  // namespace talvo

#include "moc_DelayWindow.cpp"
