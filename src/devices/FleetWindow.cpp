/*
 * Shows one FleetRunner's run in a modal dialog. Present attaches the window to a runner, rebuilds
 * the table from the results already in, and then follows the runner's progressChanged,
 * amplifierFinished and finished signals. Both "Stop" and closing the window only ask the runner
 * to stop; the window can be dismissed through "Close" once runFinished has enabled it. runner_ is
 * a QPointer, so it reads null once the runner is gone.
 */
#include "devices/FleetWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "devices/Fleet.h"
#include "devices/WindowLook.h"

namespace talvo {

namespace {

// The order matches the header labels and the cells in addRow; kColumnCount must stay last because
// it sizes the table.
enum Column { kIdColumn, kResultColumn, kDoneColumn, kSecondsColumn, kColumnCount };

// The bar's steps over the whole run: fine enough to move with every slot of every amplifier.
constexpr int kProgressSteps = 1000;

}  // namespace

FleetWindow::FleetWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FleetWindow"));
    setModal(true);
    ApplyTealLook(this);

    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("Label1"));
    heading_->setWordWrap(true);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ProgressBar1"));
    progress_->setRange(0, kProgressSteps);
    progress_->setValue(0);

    summary_ = new QTableWidget(0, kColumnCount, this);
    summary_->setObjectName(QStringLiteral("StringGrid1"));
    ApplyGridLook(summary_);
    summary_->setHorizontalHeaderLabels(
        {QStringLiteral("ID"), QStringLiteral("Result"), QStringLiteral("What was done"), QStringLiteral("Seconds")});
    summary_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    summary_->setSelectionBehavior(QAbstractItemView::SelectRows);
    summary_->verticalHeader()->hide();
    summary_->horizontalHeader()->setSectionResizeMode(kDoneColumn, QHeaderView::Stretch);
    summary_->setMinimumSize(560, 240);

    stop_ = new QPushButton(QStringLiteral("Stop"), this);
    stop_->setObjectName(QStringLiteral("dxButton1"));
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setObjectName(QStringLiteral("dxButton2"));
    close_->setEnabled(false);
    for (QPushButton *b : {stop_, close_})
        UsePlainLook(b);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(stop_);
    buttons->addWidget(close_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(progress_);
    layout->addWidget(summary_, 1);
    layout->addLayout(buttons);

    // The click counts only while the run goes on. After it, the button stays disabled, because
    // the run winds down by itself and runFinished enables "Close".
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (runner_ && runner_->IsRunning()) {
            runner_->RequestStop();
            stop_->setEnabled(false);
        }
    });
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

void FleetWindow::Present(FleetRunner &runner, const QString &caption, const QString &heading)
{
    // Present can be called again for another runner; the old runner's connections are dropped so
    // its signals add no rows here.
    if (runner_)
        disconnect(runner_, nullptr, this, nullptr);
    runner_ = &runner;
    setWindowTitle(caption);
    heading_->setText(heading);
    summary_->setRowCount(0);
    showProgress();
    // A runner presented after its run is over opens with "Close" ready and "Stop" off.
    stop_->setEnabled(!runner.IsFinished());
    close_->setEnabled(runner.IsFinished());
    // The rows of amplifiers that finished before the window was attached are replayed first; the
    // signals connected below add the rest.
    for (const FleetResult &r : runner.Results())
        addRow(r);
    connect(&runner, &FleetRunner::progressChanged, this, &FleetWindow::showProgress);
    connect(&runner, &FleetRunner::amplifierFinished, this, &FleetWindow::addRow);
    connect(&runner, &FleetRunner::finished, this, &FleetWindow::runFinished);
    // For a run already over, the closing line and buttons are set here rather than waiting for
    // the finished signal.
    if (runner.IsFinished())
        runFinished();
}

void FleetWindow::AddNote(const QString &note)
{
    // An empty note adds no blank line.
    if (!note.isEmpty())
        heading_->setText(heading_->text() + QLatin1Char('\n') + note);
}

void FleetWindow::showProgress()
{
    if (runner_)
        progress_->setValue(static_cast<int>(runner_->Progress() * kProgressSteps));
}

void FleetWindow::addRow(const FleetResult &r)
{
    const int row = summary_->rowCount();
    summary_->insertRow(row);
    QString account = r.done;
    // Either text alone is shown as it is; when both are set, they read as "done; problem".
    if (!r.problem.isEmpty())
        account = account.isEmpty() ? r.problem : account + QStringLiteral("; ") + r.problem;
    const QString cells[kColumnCount] = {r.amplifier.text(), FleetStatusText(r.status), account,
                                         QString::number(r.seconds, 'f', 1)};
    for (int c = 0; c < kColumnCount; ++c) {
        auto *item = new QTableWidgetItem(cells[c]);
        // The tooltip repeats the cell, so text cut off by the column can still be read.
        item->setToolTip(cells[c]);
        summary_->setItem(row, c, item);
    }
    summary_->scrollToItem(summary_->item(row, 0));
}

void FleetWindow::runFinished()
{
    const std::vector<FleetResult> results = runner_->Results();
    // Only results with the status Done count; the total is every result the runner holds. A run
    // that was asked to stop reads like "7 of 9 done (stopped)".
    const auto done = std::count_if(results.begin(), results.end(),
                                    [](const FleetResult &r) { return r.status == FleetStatus::Done; });
    heading_->setText(heading_->text() + QStringLiteral("\n%1 of %2 done%3")
                                             .arg(done)
                                             .arg(results.size())
                                             .arg(runner_->StopRequested() ? QStringLiteral(" (stopped)") : QString()));
    // The bar is set full at the end, whatever Progress last reported.
    progress_->setValue(progress_->maximum());
    stop_->setEnabled(false);
    close_->setEnabled(true);
    // Making "Close" the default lets Enter close the window.
    close_->setDefault(true);
}

void FleetWindow::reject()
{
    // Escape or the title bar's close button turns into a stop request while the run goes on, and
    // the window stays open. With no runner, or once the run is over, the window closes as usual.
    if (runner_ && runner_->IsRunning()) {
        runner_->RequestStop();
        stop_->setEnabled(false);
        return;
    }
    QDialog::reject();
}

}  // namespace talvo

#include "moc_FleetWindow.cpp"
