/*
 * Builds the PEQ editor dialog and its plot widget and hands every user action to PeqEditorModel,
 * which holds the editor's state. The widgets only show what the model reports. Edits, value
 * boxes, FLAT boxes, the band selector, the sliders and the plot's mouse handlers each call a
 * model method through Guarded, with bands numbered 1..3 and band 0 passed for the selected-band
 * fields in the group. The model answers through controlsChanged, which runs showControls to
 * refresh every field, and through plotChanged, which runs PeqPlotView::Redraw.
 */
#include "peq/PeqWindow.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include "devices/WindowLook.h"
#include "editors/EditorWindowParts.h"
#include "peq/PeqEditorModel.h"
#include "peq/PeqPlotLayout.h"
#include "peq/PeqPlotPainter.h"
#include "widgets/TrackSlider.h"
#include "widgets/ValueBox.h"

namespace talvo {

namespace {

constexpr int kClientWidth = 666;
constexpr int kClientHeight = 415;
// The gain captions' width is also the plot's x offset inside the view.
constexpr int kGainCaptionWidth = 44;  // the gain captions left of the plot
constexpr int kPlotTop = 10;
constexpr int kFrequencyCaptionHeight = 22;
constexpr int kPlotMargin = 14;
constexpr int kSliderHeight = 170;
// These three arrays are indexed by slider number 0..2. kSliderTexts also labels the table
// headers, so the table columns and the sliders share the order Freq, Gain, Q.
const char *const kSliderNames[] = {"ktrack1", "ktrack2", "ktrack3"};
const char *const kSliderTexts[] = {"Freq", "Gain", "Q"};
constexpr int kSliderMax[] = {kPeqFreqSliderMax, kPeqGainSliderMax, kPeqQSliderMax};

void SetLabelColour(QLabel *label, const QColor &colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

QLabel *MakeLabel(QWidget *parent, const QString &name, const QRect &at)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(at);
    return label;
}

QLineEdit *MakeFrequencyEdit(QWidget *parent, const QString &name, const QRect &at)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    UsePlainLook(edit);
    edit->setGeometry(at);
    return edit;
}

ValueBox *PlaceValueBox(ValueBox *box, const QRect &at)
{
    box->setFixedSize(at.size());
    box->move(at.topLeft());
    return box;
}

// setText moves the cursor to the end and clears the undo history, so the text is written only
// when it differs. This way a refresh with the same text leaves a field being typed in
// undisturbed.
void ShowText(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

}  // namespace

PeqPlotView::PeqPlotView(PeqEditorModel &model, QWidget *parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("Image1"));
    setMouseTracking(true);
    // Everything is painted from the bitmap: no background to clear first, so no flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(sizeHint());
    // The bitmap is painted once here, so the first paintEvent already has a full image to copy.
    Redraw();
}

QPoint PeqPlotView::PlotOrigin()
{
    return {kGainCaptionWidth, kPlotTop};
}

QSize PeqPlotView::sizeHint() const
{
    // 44 + 360 + 14 = 418 pixels wide and 10 + 150 + 22 = 182 high, with room below the plot for
    // the frequency captions.
    return {kGainCaptionWidth + kPeqBitmapWidth + kPlotMargin, kPlotTop + kPeqVisibleHeight + kFrequencyCaptionHeight};
}

void PeqPlotView::Redraw()
{
    // The bitmap is passed by reference and keeps its size between calls, so each refresh paints
    // into the same image.
    DrawPeqPlot(bitmap_, model_.drawnBands(), model_.curve());
    // Only the plot area changes; the captions stay.
    update(QRect(PlotOrigin(), QSize(kPeqBitmapWidth, kPeqVisibleHeight)));
}

void PeqPlotView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // With WA_OpaquePaintEvent Qt clears nothing first, so the whole widget must be filled here.
    painter.fillRect(rect(), Qt::black);
    // Only rows 0..149 of the 255-row bitmap are copied. Anything painted below them stays hidden.
    painter.drawImage(PlotOrigin(), bitmap_, QRect(0, 0, kPeqBitmapWidth, kPeqVisibleHeight));
    painter.setPen(kPeqCaptionColour);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    painter.setFont(small);
    const QFontMetrics metrics(small);
    for (const PeqAxisLabel &label : kPeqGainLabels) {
        const int y = kPlotTop + label.at;
        // Each gain caption is right-aligned in a 16-pixel box centred on its row, ending 4 pixels
        // left of the plot. For "0dB" at row 75 the box spans y 77..93.
        painter.drawText(QRect(0, y - 8, kGainCaptionWidth - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromLatin1(label.text));
    }
    for (const PeqAxisLabel &label : kPeqFrequencyLabels) {
        const QString text = QString::fromLatin1(label.text);
        // Each caption is centred on its column. "1k" at column 203 starts at 44 + 203 minus half
        // its text width.
        const int x = kGainCaptionWidth + label.at - metrics.horizontalAdvance(text) / 2;
        // The baseline sits one ascent plus 3 pixels below the plot's bottom edge at y 160, so the
        // text's top is 3 pixels under the plot.
        painter.drawText(x, kPlotTop + kPeqVisibleHeight + metrics.ascent() + 3, text);
    }
}

QPoint PeqPlotView::plotPoint(const QMouseEvent *event) const
{
    // Subtracting the origin (44, 10) turns view pixels into plot pixels. Points over the captions
    // give negative or out-of-range values, and these are passed on unchanged.
    return event->position().toPoint() - PlotOrigin();
}

void PeqPlotView::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = plotPoint(event);
    Guarded([&] { model_.PlotPressed(p.x(), p.y()); });
}

void PeqPlotView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = plotPoint(event);
    // The cursor is chosen from the position before the model handles the move.
    setCursor(model_.IsOverMarker(p.x(), p.y()) ? Qt::SizeAllCursor : Qt::ArrowCursor);
    Guarded([&] { model_.PlotMoved(p.x(), p.y()); });
}

void PeqPlotView::mouseReleaseEvent(QMouseEvent *)
{
    Guarded([&] { model_.PlotReleased(); });
}

// By default Qt's handler passes a double-click to mousePressEvent. This empty override keeps it
// from reaching PlotPressed.
void PeqPlotView::mouseDoubleClickEvent(QMouseEvent *)
{
    // A double-click does nothing; its second press is not a new press on the plot.
}

PeqWindow::PeqWindow(PeqEditorModel &model, QWidget *parent) : QDialog(parent), model_(model)
{
    SetUpEditorWindow(this, "TForm13");

    // Band table, upper left.
    const int columnsX[] = {30, 128, 226};
    // The header columns use the same x positions as the row fields below them.
    for (int i = 0; i < 3; ++i)
        headers_[static_cast<std::size_t>(i)] =
            MakeLabel(this, QStringLiteral("Label%1").arg(i + 1), QRect(columnsX[i], 12, 90, 18));
    const QColor numberColours[] = {QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 255, 0)};
    for (int b = 1; b <= 3; ++b) {
        const auto i = static_cast<std::size_t>(b - 1);
        // The band rows sit at y 34, 66 and 98.
        const int y = 34 + 32 * (b - 1);
        rowNumbers_[i] = MakeLabel(this, QStringLiteral("LabelBand%1").arg(b), QRect(12, y, 14, 24));
        rowNumbers_[i]->setText(QString::number(b));
        SetLabelColour(rowNumbers_[i], numberColours[i]);
        QFont bold = rowNumbers_[i]->font();
        bold.setBold(true);
        rowNumbers_[i]->setFont(bold);
        rowFreq_[i] = MakeFrequencyEdit(this, QStringLiteral("freqEdit%1").arg(b), QRect(30, y, 90, 24));
        rowGain_[i] = PlaceValueBox(MakeValueBox(this, QStringLiteral("gainEdit%1").arg(b), QStringLiteral("dB"),
                                                 kPeqMinGain, kPeqMaxGain, QStringLiteral("-12.00dB")),
                                    QRect(128, y, 90, 24));
        rowQ_[i] = PlaceValueBox(MakeValueBox(this, QStringLiteral("qEdit%1").arg(b), QString(), kPeqMinQ, kPeqMaxQ,
                                              QStringLiteral("128.0")),
                                 QRect(226, y, 70, 24));
        flat_[i] = new QCheckBox(this);
        flat_[i]->setObjectName(QStringLiteral("CheckBox%1").arg(b));
        flat_[i]->setGeometry(306, y, 70, 24);
        // The filter lets eventFilter see key presses in this field before the field itself does.
        rowFreq_[i]->installEventFilter(this);
        connect(rowFreq_[i], &QLineEdit::returnPressed, this, [this, b] {
            Guarded([&] { model_.FrequencyEntered(b, rowFreq_[static_cast<std::size_t>(b - 1)]->text()); });
        });
        connect(rowGain_[i], &ValueBox::valueEntered, this,
                [this, b](double v) { Guarded([&] { model_.GainEntered(b, v); }); });
        connect(rowQ_[i], &ValueBox::valueEntered, this,
                [this, b](double v) { Guarded([&] { model_.QEntered(b, v); }); });
        // clicked fires only on user action and not on setChecked, so showControls can set the box
        // without calling FlatClicked.
        connect(flat_[i], &QCheckBox::clicked, this,
                [this, b](bool ticked) { Guarded([&] { model_.FlatClicked(b, ticked); }); });
    }

    // The plot, lower left, on its black panel.
    plot_ = new PeqPlotView(model_, this);
    // Plot pixel (0, 0) therefore lies at (56, 155) in the dialog.
    plot_->move(12, 145);

    // Group "PEQ", right.
    group_ = new QGroupBox(this);
    group_->setObjectName(QStringLiteral("GroupBox1"));
    group_->setGeometry(456, 8, 198, 350);
    resetButton_ = MakeEditorButton(group_, QStringLiteral("dxButton2"));
    resetButton_->setGeometry(12, 22, 80, 26);
    bandSelector_ = new QSlider(Qt::Horizontal, group_);
    bandSelector_->setObjectName(QStringLiteral("TrackBar1"));
    // The selector's positions 1..3 are the band numbers the model uses.
    bandSelector_->setRange(1, 3);
    bandSelector_->setPageStep(1);
    bandSelector_->setTickPosition(QSlider::TicksBelow);
    bandSelector_->setGeometry(12, 56, 130, 26);
    bandNumber_ = MakeLabel(group_, QStringLiteral("Label7"), QRect(152, 56, 30, 26));
    QFont big = bandNumber_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    bandNumber_->setFont(big);
    for (int s = 0; s < 3; ++s) {
        const auto i = static_cast<std::size_t>(s);
        ktrack_[i] = MakeEditorSlider(group_, QString::fromLatin1(kSliderNames[s]), Qt::Vertical, 0, kSliderMax[s], 1);
        ktrack_[i]->setSingleStep(kPeqArrowSteps[i]);
        ktrack_[i]->setPageStep(kPeqPageStep);
        // The sliders sit at x 18, 80 and 142 inside the group, each 62 pixels apart, with their
        // captions below at y 262.
        ktrack_[i]->setGeometry(18 + 62 * s, 90, 36, kSliderHeight);
        sliderCaptions_[i] =
            MakeLabel(group_, QStringLiteral("LabelSlider%1").arg(s + 1), QRect(6 + 62 * s, 262, 60, 18));
        sliderCaptions_[i]->setAlignment(Qt::AlignHCenter);
        const auto slider = static_cast<PeqSlider>(s);
        TrackSlider *t = ktrack_[i];
        connect(t, &TrackSlider::mousePressed, this,
                [this, slider] { Guarded([&] { model_.SliderMouseDown(slider); }); });
        connect(t, &TrackSlider::mouseReleased, this,
                [this, slider] { Guarded([&] { model_.SliderMouseUp(slider); }); });
        connect(t, &TrackSlider::keyPressed, this, [this, slider] { Guarded([&] { model_.SliderKeyDown(slider); }); });
        connect(t, &TrackSlider::keyReleased, this, [this, slider] { Guarded([&] { model_.SliderKeyUp(slider); }); });
        connect(t, &TrackSlider::positionChanged, this,
                [this, slider](int p) { Guarded([&] { model_.SliderMoved(slider, p); }); });
        connect(t, &TrackSlider::positionChangeFinished, this,
                [this, slider] { Guarded([&] { model_.SliderMovementFinished(slider); }); });
    }
    selectedFrequency_ = MakeFrequencyEdit(group_, QStringLiteral("edit1"), QRect(6, 286, 62, 24));
    selectedGain_ = PlaceValueBox(
        MakeValueBox(group_, QStringLiteral("edit2"), QString(), kPeqMinGain, kPeqMaxGain, QStringLiteral("-12.00")),
        QRect(70, 286, 58, 24));
    selectedQ_ = PlaceValueBox(
        MakeValueBox(group_, QStringLiteral("edit3"), QString(), kPeqMinQ, kPeqMaxQ, QStringLiteral("128.0")),
        QRect(130, 286, 58, 24));
    connect(selectedFrequency_, &QLineEdit::returnPressed, this,
            [this] { Guarded([&] { model_.FrequencyEntered(0, selectedFrequency_->text()); }); });
    connect(selectedGain_, &ValueBox::valueEntered, this,
            [this](double v) { Guarded([&] { model_.GainEntered(0, v); }); });
    connect(selectedQ_, &ValueBox::valueEntered, this, [this](double v) { Guarded([&] { model_.QEntered(0, v); }); });
    // valueChanged also fires when the value is set in code. This is why showControls blocks the
    // selector's signals while it sets the position.
    connect(bandSelector_, &QSlider::valueChanged, this,
            [this](int p) { Guarded([&] { model_.BandSelectorChanged(p); }); });
    connect(resetButton_, &QPushButton::clicked, this, &PeqWindow::onResetClicked);

    okButton_ = MakeEditorButton(this, QStringLiteral("dxButton1"));
    okButton_->setGeometry(566, 372, 88, 28);
    connect(okButton_, &QPushButton::clicked, this, &PeqWindow::onOkClicked);

    // Every model change reaches the widgets only through these two connections.
    connect(&model_, &PeqEditorModel::controlsChanged, this, &PeqWindow::showControls);
    connect(&model_, &PeqEditorModel::plotChanged, plot_, &PeqPlotView::Redraw);

    // The fields are filled and the texts set before the size is fixed, so the first show already
    // displays the model's state.
    showControls();
    ApplyTexts();
    setFixedSize(kClientWidth, kClientHeight);
}

void PeqWindow::ApplyTexts()
{
    setWindowTitle(model_.caption());
    for (int i = 0; i < 3; ++i) {
        headers_[static_cast<std::size_t>(i)]->setText(QString::fromLatin1(kSliderTexts[i]));
        sliderCaptions_[static_cast<std::size_t>(i)]->setText(QString::fromLatin1(kSliderTexts[i]));
        flat_[static_cast<std::size_t>(i)]->setText(QStringLiteral("FLAT"));
    }
    group_->setTitle(QStringLiteral("PEQ"));
    resetButton_->setText(QStringLiteral("Reset"));
    okButton_->setText(QStringLiteral("OK"));
}

void PeqWindow::Open(int channel)
{
    // The model is loaded first so that ApplyTexts picks up the channel's caption. exec then
    // blocks until the dialog closes.
    Guarded([&] { model_.Open(channel); });
    ApplyTexts();
    exec();
}

void PeqWindow::showControls()
{
    for (int b = 1; b <= 3; ++b) {
        const auto i = static_cast<std::size_t>(b - 1);
        ShowText(rowFreq_[i], model_.rowFrequencyText(b));
        rowGain_[i]->showText(model_.rowGainText(b));
        rowQ_[i]->showText(model_.rowQText(b));
        {
            // The blocker keeps this refresh from emitting the box's signals while its state is
            // set.
            const QSignalBlocker quiet(flat_[i]);
            flat_[i]->setChecked(model_.flatBox(b));
        }
        // rowEnabled controls the row's three fields but not its FLAT box.
        const bool rowOn = model_.rowEnabled(b);
        rowFreq_[i]->setEnabled(rowOn);
        rowGain_[i]->setEnabled(rowOn);
        rowQ_[i]->setEnabled(rowOn);
    }
    ShowText(selectedFrequency_, model_.selectedFrequencyText());
    selectedGain_->showText(model_.selectedGainText());
    selectedQ_->showText(model_.selectedQText());
    {
        // Without the blocker, setting the position would call BandSelectorChanged and feed a
        // refresh back into the model.
        const QSignalBlocker quiet(bandSelector_);
        bandSelector_->setValue(model_.selectorPosition());
    }
    bandNumber_->setText(QString::number(model_.selectorPosition()));
    // slidersEnabled also controls the selected band's three fields below the sliders.
    const bool slidersOn = model_.slidersEnabled();
    for (int s = 0; s < 3; ++s) {
        TrackSlider *t = ktrack_[static_cast<std::size_t>(s)];
        ShowSliderPosition(t, model_.sliderPosition(static_cast<PeqSlider>(s)));
        t->setEnabled(slidersOn);
    }
    selectedFrequency_->setEnabled(slidersOn);
    selectedGain_->setEnabled(slidersOn);
    selectedQ_->setEnabled(slidersOn);
}

void PeqWindow::onOkClicked()
{
    // accept hides the dialog, which runs hideEvent, so Closed is called here and again from
    // there.
    Guarded([this] { model_.Closed(); });
    accept();
}

void PeqWindow::onResetClicked()
{
    Guarded([this] { model_.SendPeqReset(); });
}

void PeqWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The base class runs first, so the model is told only once the window is shown.
    Guarded([this] { model_.Shown(); });
}

void PeqWindow::hideEvent(QHideEvent *event)
{
    // The model is told before the base class hides the window.
    Guarded([this] { model_.Closed(); });
    QDialog::hideEvent(event);
}

bool PeqWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A key pressed in a table row's frequency field selects that row's band at once.
    if (event->type() == QEvent::KeyPress) {
        // The model is told about the key before the field handles it. The base result is
        // returned, so the key still reaches the field.
        for (int b = 1; b <= 3; ++b)
            if (watched == rowFreq_[static_cast<std::size_t>(b - 1)])
                Guarded([&] { model_.RowFrequencyKeyPressed(b); });
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace talvo

#include "moc_PeqWindow.cpp"
