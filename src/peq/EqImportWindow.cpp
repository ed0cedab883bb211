/*
 * Shows the result of an EQ import in a dialog: a heading that names the file and channels and
 * says whether the bands reached the amplifier, a bold fit line, a plot of the file's response
 * against the bands', and the report line by line. EqFitPlotView draws the curves into an image
 * through RenderEqFitPlot once per Show. Its paintEvent only copies that image and draws the
 * captions and legend around it, so a repaint never recomputes a curve. ShowOutcome is the
 * dialog's one entry point and can be called again for each new outcome.
 */
#include "peq/EqImportWindow.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "devices/WindowLook.h"
#include "peq/EqFitPlot.h"

namespace talvo {

namespace {

// The gain captions sit in this left margin, so the plot image starts at x 48, with its top at y
// 10.
constexpr int kImportGainCaptionWidth = 48;
constexpr int kImportPlotTop = 10;
constexpr int kImportPlotMargin = 16;
constexpr int kImportFrequencyCaptionHeight = 20;
constexpr int kLegendHeight = 22;
const QColor kCaptionColour(255, 255, 0);

}  // namespace

EqFitPlotView::EqFitPlotView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("EqImportPlot"));
    // paintEvent fills the whole rectangle black before drawing, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // 48 + kFitPlotWidth + 16 wide, and 10 + 201 + 20 + 22 = 253 high. The size is fixed because
    // every caption is placed in pixels from these constants.
    setFixedSize(sizeHint());
    // An empty plan gives bitmap_ a picture before the first outcome arrives.
    Show(EqImportPlan{});
}

QPoint EqFitPlotView::PlotOrigin()
{
    return {kImportGainCaptionWidth, kImportPlotTop};
}

QSize EqFitPlotView::sizeHint() const
{
    return {kImportGainCaptionWidth + kFitPlotWidth + kImportPlotMargin,
            kImportPlotTop + kFitPlotHeight + kImportFrequencyCaptionHeight + kLegendHeight};
}

void EqFitPlotView::Show(const EqImportPlan &plan)
{
    // The curves are rendered here, once per plan, and never in paintEvent.
    bitmap_ = RenderEqFitPlot(plan);
    update();
}

void EqFitPlotView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(PlotOrigin(), bitmap_);
    QFont small = font();
    // The captions use 80 % of the widget's font size.
    small.setPointSizeF(small.pointSizeF() * 0.8);
    painter.setFont(small);
    const QFontMetrics metrics(small);
    painter.setPen(kCaptionColour);
    // Each caption sits in a box 16 px high centred on its plot row. For example, the 0 dB row 100
    // gives a box from y 102 to 118, centred at 10 + 100.
    for (const FitPlotLabel &label : kFitGainLabels)
        painter.drawText(QRect(0, kImportPlotTop + label.at - 8, kImportGainCaptionWidth - 4, 16),
                         Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(label.text));
    // The baseline of the frequency captions lies 3 px plus one ascent below the plot's last row.
    const int captionY = kImportPlotTop + kFitPlotHeight + metrics.ascent() + 3;
    for (std::size_t i = 0; i < kFitGridFrequencies.size(); ++i) {
        const QString text = QString::fromLatin1(kFitFrequencyTexts[i]);
        // Each caption is centred under its grid column by shifting it half its width to the left.
        painter.drawText(kImportGainCaptionWidth + FitPlotColumn(kFitGridFrequencies[i]) -
                             metrics.horizontalAdvance(text) / 2,
                         captionY, text);
    }
    // The legend: a short stroke in each curve's colour.
    const FitPlotStyle style;
    // The legend is centred in the last 22 px strip: 10 + 201 + 20 + 11 = 242.
    const int legendY = kImportPlotTop + kFitPlotHeight + kImportFrequencyCaptionHeight + kLegendHeight / 2;
    int x = kImportGainCaptionWidth;
    for (const auto &[colour, text] : {std::pair{style.asked, QStringLiteral("the file asks")},
                                       std::pair{style.given, QStringLiteral("the three bands give")}}) {
        painter.setPen(QPen(colour, 2));
        painter.drawLine(x, legendY, x + 24, legendY);
        painter.setPen(Qt::white);
        painter.drawText(x + 30, legendY + metrics.ascent() / 2 - 1, text);
        // The next entry starts after the 30 px stroke offset, this entry's text, and a 24 px gap.
        x += 30 + metrics.horizontalAdvance(text) + 24;
    }
}

EqImportWindow::EqImportWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EqImportWindow"));
    setWindowTitle(QStringLiteral("Import EQ"));
    ApplyTealLook(this);

    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("EqImportHeading"));
    heading_->setWordWrap(true);
    fit_ = new QLabel(this);
    fit_->setObjectName(QStringLiteral("EqImportFit"));
    fit_->setWordWrap(true);
    QFont bold = fit_->font();
    bold.setBold(true);
    fit_->setFont(bold);
    plot_ = new EqFitPlotView(this);
    report_ = new QPlainTextEdit(this);
    report_->setObjectName(QStringLiteral("EqImportReport"));
    report_->setReadOnly(true);
    report_->setLineWrapMode(QPlainTextEdit::NoWrap);
    report_->setMinimumHeight(150);
    UsePlainLook(report_);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("EqImportOK"));
    UsePlainLook(ok_);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(fit_);
    // The plot keeps its fixed size and is centred. Only the report has stretch 1, so extra height
    // in the window goes to it.
    layout->addWidget(plot_, 0, Qt::AlignHCenter);
    layout->addWidget(report_, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    layout->addLayout(buttons);
    resize(760, 580);
}

void EqImportWindow::ShowOutcome(const EqImportOutcome &outcome)
{
    QStringList names;
    for (const EqChannelImport &channel : outcome.channels)
        names << EqChannelName(channel.channel) + QStringLiteral(" PEQ");
    heading_->setText(QStringLiteral("%1 into %2. %3")
                          .arg(QFileInfo(outcome.path).fileName(), names.join(QStringLiteral(" and ")),
                               outcome.sent ? QStringLiteral("The bands were sent to the amplifier.")
                                            : QStringLiteral("No amplifier is connected: the bands are in the editor "
                                                             "and go with the program.")));
    QStringList report;
    for (const EqChannelImport &channel : outcome.channels) {
        // The channel header lines are written only when two channels were imported.
        if (outcome.channels.size() > 1)
            report << EqChannelName(channel.channel) + QStringLiteral(":");
        for (const EqReportLine &line : channel.plan.report)
            report << line.text;
    }
    report_->setPlainText(report.join(QLatin1Char('\n')));
    // An outcome with no channel, such as an import that stopped at an error, clears the fit line
    // and shows an empty plot.
    if (outcome.channels.empty()) {
        fit_->clear();
        plot_->Show(EqImportPlan{});
        return;
    }
    // Both channels get the same filters, so the same fit; the plot shows the first.
    const EqImportPlan &plan = outcome.channels.front().plan;
    fit_->setText(QStringLiteral("Fit: ") + FitText(plan));
    plot_->Show(plan);
}

}  // namespace talvo

#include "moc_EqImportWindow.cpp"
