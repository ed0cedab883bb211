/*
 * Builds the crossover dialog and ties it to a CrossoverModel, which holds every value. Widget
 * signals and filtered mouse and key events go to the model through Guarded. The model answers
 * with controlsChanged, on which showModel copies the filters, limits and editing choice back into
 * the widgets, and with curveRedraw, which the plot view paints. The view probe lets the model's
 * send tick read the cursor, the window's visibility and the focused scroll bar. showing_ stops
 * that write-back from being taken for operator input, and scrolling_ stops it from overwriting a
 * thumb in mid-drag.
 */
#include "editors/CrossoverWindow.h"

#include <QButtonGroup>
#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "devices/WindowLook.h"
#include "editors/CrossoverModel.h"
#include "editors/CrossoverPlot.h"
#include "editors/CrossoverTable.h"
#include "editors/EditorWindowParts.h"

namespace talvo {

namespace {

constexpr int kListRows = 8;  // slope rows visible without scrolling
constexpr int kBarWidth = 300;
constexpr int kDbLabelWidth = 46;
constexpr int kFrequencyLabelHeight = 18;
constexpr int kLabelGap = 4;

std::size_t Index(XoverFilter which)
{
    return static_cast<std::size_t>(which);
}

// The plot with its scale: decibel texts to the left of their rows, frequency texts under
// their columns.
class PlotFrame : public QWidget {
public:
    explicit PlotFrame(QWidget *parent) : QWidget(parent)
    {
        // The plot sits right of the decibel column and kLabelGap down. The frame holds the plot,
        // that column, the gap above and the frequency row below, plus 14 extra pixels at the
        // right for the part of the last frequency text that lies past the plot's right edge.
        plot = new CrossoverPlotView(this);
        plot->move(kDbLabelWidth, kLabelGap);
        setFixedSize(kDbLabelWidth + kCurvePlotWidth + 14, kLabelGap + kCurvePlotHeight + kFrequencyLabelHeight);
    }
    CrossoverPlotView *plot;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        painter.setFont(small);
        painter.setPen(palette().color(QPalette::WindowText));
        const QPoint origin = plot->pos();
        const int textHeight = painter.fontMetrics().height();
        for (const CrossoverAxisLabel &label : kCrossoverDbLabels) {
            // Each decibel text is right-aligned in its column and centred on its row. For "0dB"
            // at 80, with the plot at y = 4 and a 14-pixel text height, the box starts at 4 + 80 -
            // 7 = 77.
            const QRect r(0, origin.y() + label.at - textHeight / 2, kDbLabelWidth - kLabelGap, textHeight);
            painter.drawText(r, Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(label.text));
        }
        for (const CrossoverAxisLabel &label : kCrossoverFrequencyLabels) {
            // Each frequency text gets a 40-pixel box centred on its column, just under the plot.
            // For "1K" at x = 239, with the plot at x = 46, the box spans 265..305 and is centred
            // on 285.
            const QRect r(origin.x() + label.at - 20, origin.y() + kCurvePlotHeight + 1, 40, kFrequencyLabelHeight - 1);
            painter.drawText(r, Qt::AlignHCenter | Qt::AlignTop, QString::fromLatin1(label.text));
        }
    }
};

}  // namespace

CrossoverPlotView::CrossoverPlotView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("imagessss"));
    setFixedSize(kCurvePlotWidth, kCurvePlotHeight);
    // The image covers every pixel: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // Until the first Draw the view shows only the background colour. The window's constructor
    // draws the real picture straight after its setup.
    image_ = QImage(kCurvePlotWidth, kCurvePlotHeight, QImage::Format_RGB32);
    image_.fill(CrossoverPlotStyle().background);
}

void CrossoverPlotView::Draw(const CrossoverCurveInput &input)
{
    // The image already has the plot's size and format, so DrawCrossoverPlot repaints it in place.
    // update only schedules the paint event that copies it to the screen.
    DrawCrossoverPlot(image_, input);
    update();
}

void CrossoverPlotView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
}

CrossoverWindow::CrossoverWindow(CrossoverModel &model, QWidget *parent) : QDialog(parent), model_(model)
{
    SetUpEditorWindow(this, model_.traits().objectName);
    // Mouse tracking together with the filter on itself brings plain mouse moves over the dialog's
    // background to eventFilter, which passes them to MouseMovedOutside.
    setMouseTracking(true);
    installEventFilter(this);

    highPassButton_ = MakeEditorButton(this, QStringLiteral("fa"));
    lowPassButton_ = MakeEditorButton(this, QStringLiteral("fb"));
    for (QPushButton *b : {highPassButton_, lowPassButton_}) {
        b->setCheckable(true);
        b->setMinimumWidth(110);
    }
    // In an exclusive group, checking one button unchecks the other, so at most one of the two
    // shows as chosen.
    filterButtons_ = new QButtonGroup(this);
    filterButtons_->setObjectName(QStringLiteral("fcButtonGroup1"));
    filterButtons_->setExclusive(true);
    filterButtons_->addButton(highPassButton_);
    filterButtons_->addButton(lowPassButton_);
    // This matches the model's starting filter, low pass, before showModel runs.
    lowPassButton_->setChecked(true);

    // Label3 and Label4 go to the high-pass group and Label5 and Label6 to the low-pass group, in
    // the order limitLabel numbers them.
    buildFilter(XoverFilter::HighPass, "GroupBox1", "ListBox3", "Panel2", "scrollbar1", "edit1", "Label3", "Label4");
    buildFilter(XoverFilter::LowPass, "GroupBox2", "ListBox2", "Panel4", "scrollbar2", "edit2", "Label5", "Label6");
    QWidget *plotFrame = buildPlot();
    okButton_ = MakeEditorButton(this, QStringLiteral("dxButton1"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(highPassButton_);
    buttons->addSpacing(20);
    buttons->addWidget(lowPassButton_);
    buttons->addStretch(1);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(14, 12, 14, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->addLayout(buttons, 0, 0, 1, 2);
    grid->addWidget(group(XoverFilter::HighPass), 1, 0);
    grid->addWidget(group(XoverFilter::LowPass), 1, 1);
    grid->addWidget(plotFrame, 2, 0, 1, 2, Qt::AlignHCenter);
    grid->addWidget(okButton_, 3, 1, Qt::AlignRight);

    connect(highPassButton_, &QPushButton::clicked, this, &CrossoverWindow::onHighPassClicked);
    connect(lowPassButton_, &QPushButton::clicked, this, &CrossoverWindow::onLowPassClicked);
    // A slope counts as chosen when the selection moves (mouse or keys) and also when the
    // operator clicks the slope already selected: either marks the filter for sending.
    connect(slopeList(XoverFilter::HighPass), &QListWidget::currentRowChanged, this,
            &CrossoverWindow::onHighPassSlopeClicked);
    connect(slopeList(XoverFilter::LowPass), &QListWidget::currentRowChanged, this,
            &CrossoverWindow::onLowPassSlopeClicked);
    connect(slopeList(XoverFilter::HighPass), &QListWidget::clicked, this,
            [this](const QModelIndex &index) { onHighPassSlopeClicked(index.row()); });
    connect(slopeList(XoverFilter::LowPass), &QListWidget::clicked, this,
            [this](const QModelIndex &index) { onLowPassSlopeClicked(index.row()); });
    // valueChanged comes from every change of the value (arrows, page steps, keys, the thumb) and
    // goes to PositionChanged. sliderMoved comes only while the thumb is dragged and goes to
    // Scrolled.
    connect(scrollBar(XoverFilter::HighPass), &QScrollBar::valueChanged, this,
            &CrossoverWindow::onHighPassScrollChanged);
    connect(scrollBar(XoverFilter::LowPass), &QScrollBar::valueChanged, this, &CrossoverWindow::onLowPassScrollChanged);
    connect(scrollBar(XoverFilter::HighPass), &QScrollBar::sliderMoved, this, &CrossoverWindow::onHighPassScrolled);
    connect(scrollBar(XoverFilter::LowPass), &QScrollBar::sliderMoved, this, &CrossoverWindow::onLowPassScrolled);
    connect(frequencyBox(XoverFilter::HighPass), &QLineEdit::returnPressed, this, &CrossoverWindow::onHighPassEntered);
    connect(frequencyBox(XoverFilter::LowPass), &QLineEdit::returnPressed, this, &CrossoverWindow::onLowPassEntered);
    connect(okButton_, &QPushButton::clicked, this, &CrossoverWindow::onOkClicked);

    // Every model change the window shows arrives here. controlsChanged rereads all the widgets,
    // and curveRedraw repaints the plot with the input it carries.
    connect(&model_, &CrossoverModel::controlsChanged, this, &CrossoverWindow::showModel);
    connect(&model_, &CrossoverModel::curveRedraw, imagessss_, &CrossoverPlotView::Draw);

    // What the send tick asks of the window: the cursor, whether it is on screen, and which
    // scroll bar has the keyboard focus.
    model_.SetViewProbe([this] {
        CrossoverModel::ViewState view;
        view.cursor = QCursor::pos();
        view.visible = isVisible();
        // Only one widget can hold the focus, so at most one bar is reported.
        for (XoverFilter which : {XoverFilter::HighPass, XoverFilter::LowPass})
            if (scrollBar(which)->hasFocus())
                view.focused = which;
        return view;
    });

    // The widgets are filled and the plot drawn before any model signal arrives. The size is fixed
    // last, so that it counts the texts just set.
    showModel();
    imagessss_->Draw(model_.curveSnapshot());
    ApplyTexts();
    setFixedSize(sizeHint());
}

void CrossoverWindow::buildFilter(XoverFilter which, const char *groupName, const char *slopesName,
                                  const char *captionName, const char *barName, const char *boxName,
                                  const char *lowLabelName, const char *highLabelName)
{
    // Builds one filter's group in five rows: the caption, the slope list with all kSlopeTypeCount
    // types, the scroll bar, the two limit labels and the frequency box.
    FilterControls &c = controls(which);
    c.group = new QGroupBox(this);
    c.group->setObjectName(QLatin1String(groupName));
    c.group->setMouseTracking(true);
    c.group->installEventFilter(this);

    c.slopeCaption = new QLabel(c.group);
    c.slopeCaption->setObjectName(QLatin1String(captionName));
    c.slopeCaption->setAlignment(Qt::AlignCenter);
    c.slopes = new QListWidget(c.group);
    c.slopes->setObjectName(QLatin1String(slopesName));
    UsePlainLook(c.slopes);
    for (int i = 0; i < kSlopeTypeCount; ++i)
        c.slopes->addItem(QString::fromLatin1(SlopeTypeText(i)));
    // The list is exactly kListRows rows tall plus its frame above and below; the other slopes
    // need scrolling.
    c.slopes->setFixedHeight(c.slopes->sizeHintForRow(0) * kListRows + 2 * c.slopes->frameWidth());

    c.bar = new QScrollBar(Qt::Horizontal, c.group);
    c.bar->setObjectName(QLatin1String(barName));
    // StrongFocus lets a click or Tab give the bar the keyboard. The bar's key events and the
    // probe's focus check both need that.
    c.bar->setFocusPolicy(Qt::StrongFocus);
    c.bar->setSingleStep(1);
    c.bar->setPageStep(10);
    c.bar->setFixedWidth(kBarWidth);
    // Through the filter the model sees presses and keys on the bar before the bar itself handles
    // them.
    c.bar->installEventFilter(this);
    UsePlainLook(c.bar);

    c.lowLabel = new QLabel(c.group);
    c.lowLabel->setObjectName(QLatin1String(lowLabelName));
    c.highLabel = new QLabel(c.group);
    c.highLabel->setObjectName(QLatin1String(highLabelName));
    c.highLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    c.box = new QLineEdit(c.group);
    c.box->setObjectName(QLatin1String(boxName));
    UsePlainLook(c.box);
    // The box is sized by a sample text, not by the current one, so it keeps one width whatever
    // frequency it shows.
    c.box->setFixedWidth(c.box->fontMetrics().horizontalAdvance(QStringLiteral("20.2KHz____")));

    auto *layout = new QGridLayout(c.group);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->setVerticalSpacing(6);
    layout->addWidget(c.slopeCaption, 0, 0, 1, 2);
    layout->addWidget(c.slopes, 1, 0, 1, 2);
    layout->addWidget(c.bar, 2, 0, 1, 2);
    layout->addWidget(c.lowLabel, 3, 0);
    layout->addWidget(c.highLabel, 3, 1);
    layout->addWidget(c.box, 4, 0, 1, 2, Qt::AlignHCenter);
}

QWidget *CrossoverWindow::buildPlot()
{
    auto *frame = new PlotFrame(this);
    frame->setMouseTracking(true);
    frame->installEventFilter(this);
    // The plot view is kept for the redraw connection and is also filtered, so mouse moves over
    // the plot count as outside the bars.
    imagessss_ = frame->plot;
    imagessss_->installEventFilter(this);
    return frame;
}

void CrossoverWindow::ApplyTexts()
{
    setWindowTitle(QString::fromLatin1(model_.traits().caption));
    highPassButton_->setText(QStringLiteral("HIGH PASS"));
    lowPassButton_->setText(QStringLiteral("LOW PASS"));
    group(XoverFilter::HighPass)->setTitle(QStringLiteral("HIGH PASS FILTER"));
    group(XoverFilter::LowPass)->setTitle(QStringLiteral("LOW PASS FILTER"));
    for (FilterControls &c : filters_)
        c.slopeCaption->setText(QStringLiteral("SLOPE"));
    // Label3 and Label6 are fixed. Label4 and Label5 change with the filter being edited and are
    // written by showModel.
    limitLabel(3)->setText(QStringLiteral("10Hz"));
    limitLabel(6)->setText(QStringLiteral("20.0kHz"));
    okButton_->setText(QStringLiteral("OK"));
}

void CrossoverWindow::Open()
{
    // The dialog is modal: this returns when OK, Escape or the close box ends it.
    exec();
}

CrossoverWindow::FilterControls &CrossoverWindow::controls(XoverFilter which)
{
    return filters_[Index(which)];
}
const CrossoverWindow::FilterControls &CrossoverWindow::controls(XoverFilter which) const
{
    return filters_[Index(which)];
}
QScrollBar *CrossoverWindow::scrollBar(XoverFilter which) const
{
    return controls(which).bar;
}
QListWidget *CrossoverWindow::slopeList(XoverFilter which) const
{
    return controls(which).slopes;
}
QLineEdit *CrossoverWindow::frequencyBox(XoverFilter which) const
{
    return controls(which).box;
}
QGroupBox *CrossoverWindow::group(XoverFilter which) const
{
    return controls(which).group;
}
QPushButton *CrossoverWindow::filterButton(XoverFilter which) const
{
    return which == XoverFilter::HighPass ? highPassButton_ : lowPassButton_;
}
QLabel *CrossoverWindow::limitLabel(int number) const
{
    // Numbers 3..6 map to the two groups' low and high labels. Any other number gives the low-pass
    // high label, just as 6 does.
    switch (number) {
    case 3:
        return controls(XoverFilter::HighPass).lowLabel;
    case 4:
        return controls(XoverFilter::HighPass).highLabel;
    case 5:
        return controls(XoverFilter::LowPass).lowLabel;
    default:
        return controls(XoverFilter::LowPass).highLabel;
    }
}

void CrossoverWindow::showModel()
{
    // While showing_ is set, the slope and scroll slots pass nothing to the model. Copying the
    // model's own values into the widgets is then never taken as the operator's change.
    showing_ = true;
    for (XoverFilter which : {XoverFilter::HighPass, XoverFilter::LowPass}) {
        const XoverFilterState &f = model_.filter(which);
        FilterControls &c = controls(which);
        {
            const QSignalBlocker quiet(c.bar);
            // The range goes in before the value, so a position outside the old range is not
            // clamped to it.
            c.bar->setRange(f.minimum, f.maximum);
            // A dragged thumb reports its position before the bar takes it as its value;
            // writing the value here would swallow the bar's own change report, and with it
            // the marking of the filter for sending.
            if (scrolling_ != which)
                c.bar->setValue(f.position);
        }
        {
            const QSignalBlocker quiet(c.slopes);
            // The list is blocked so that the model's own slope is not sent back as a click.
            c.slopes->setCurrentRow(f.slope);  // -1: no selection
        }
        // Writing even the same text would move the box's cursor to the end and drop its undo
        // history while the operator types.
        if (c.box->text() != f.text)
            c.box->setText(f.text);
        // Disabling the group disables everything inside it: the list, the bar, the labels and the
        // box.
        c.group->setEnabled(f.enabled);
    }
    limitLabel(4)->setText(model_.highPassLimitText());
    limitLabel(5)->setText(model_.lowPassLimitText());
    // The group is blocked so that checking the button from the model fires no button change. In
    // the exclusive group the other button unchecks itself.
    const QSignalBlocker quiet(filterButtons_);
    filterButton(model_.editing())->setChecked(true);
    showing_ = false;
}

void CrossoverWindow::onHighPassClicked()
{
    Guarded([this] { model_.HighPassClicked(); });
}
void CrossoverWindow::onLowPassClicked()
{
    Guarded([this] { model_.LowPassClicked(); });
}

void CrossoverWindow::onHighPassSlopeClicked(int row)
{
    // A row of -1, a cleared selection, is not a slope and is dropped.
    if (!showing_ && row >= 0)
        Guarded([this, row] { model_.SlopeClicked(XoverFilter::HighPass, row); });
}
void CrossoverWindow::onLowPassSlopeClicked(int row)
{
    if (!showing_ && row >= 0)
        Guarded([this, row] { model_.SlopeClicked(XoverFilter::LowPass, row); });
}
void CrossoverWindow::onHighPassScrollChanged(int position)
{
    if (!showing_)
        Guarded([this, position] { model_.PositionChanged(XoverFilter::HighPass, position); });
}
void CrossoverWindow::onLowPassScrollChanged(int position)
{
    if (!showing_)
        Guarded([this, position] { model_.PositionChanged(XoverFilter::LowPass, position); });
}
void CrossoverWindow::onHighPassScrolled(int position)
{
    // scrolling_ names the dragged bar only for the length of the model call. Any showModel that
    // call triggers then leaves that bar's value to the bar.
    scrolling_ = XoverFilter::HighPass;
    Guarded([this, position] { model_.Scrolled(XoverFilter::HighPass, position); });
    scrolling_.reset();
}
void CrossoverWindow::onLowPassScrolled(int position)
{
    scrolling_ = XoverFilter::LowPass;
    Guarded([this, position] { model_.Scrolled(XoverFilter::LowPass, position); });
    scrolling_.reset();
}
void CrossoverWindow::onHighPassEntered()
{
    Guarded([this] { model_.FrequencyEntered(XoverFilter::HighPass, frequencyBox(XoverFilter::HighPass)->text()); });
}
void CrossoverWindow::onLowPassEntered()
{
    Guarded([this] { model_.FrequencyEntered(XoverFilter::LowPass, frequencyBox(XoverFilter::LowPass)->text()); });
}
void CrossoverWindow::onOkClicked()
{
    // OK goes to OkClicked and then to accept, which does not pass through reject, so the model
    // hears of the close once.
    Guarded([this] { model_.OkClicked(); });
    accept();
}

void CrossoverWindow::reject()
{
    // Escape and the close box arrive here. The model sends whatever is still pending before the
    // dialog hides.
    Guarded([this] { model_.Closed(); });
    QDialog::reject();
}

void CrossoverWindow::showEvent(QShowEvent *event)
{
    // The base class runs first; Shown then resets the model's window state and starts its send
    // timer.
    QDialog::showEvent(event);
    Guarded([this] { model_.Shown(); });
}

bool CrossoverWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Events on a scroll bar go to the model and are then handed to the base filter rather than
    // consumed here, so the bar still reacts to the press or key.
    for (XoverFilter which : {XoverFilter::HighPass, XoverFilter::LowPass}) {
        if (watched != scrollBar(which))
            continue;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            Guarded([this, which] { model_.ScrollBarMouseDown(which); });
            break;
        case QEvent::KeyPress:
            Guarded([this, which] { model_.ScrollBarKeyDown(which); });
            break;
        case QEvent::KeyRelease:
            Guarded([this, which] { model_.ScrollBarKeyUp(which); });
            break;
        default:
            break;
        }
        // A mouse move over a bar also returns here, so it never counts as a move outside.
        return QDialog::eventFilter(watched, event);
    }
    // The mouse over the background, a group or the plot: no thumb is being held.
    if (event->type() == QEvent::MouseMove)
        Guarded([this] { model_.MouseMovedOutside(); });
    return QDialog::eventFilter(watched, event);
}

}  // namespace talvo

#include "moc_CrossoverWindow.cpp"
