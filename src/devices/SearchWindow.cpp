/*
 * Builds a modal dialog that shows a search controller's results in a three-column grid, with
 * radio buttons for the range and Search, OK and "Back Up All..." buttons. The controller drives
 * the view through signals: cellText writes cells, rowSelected scrolls to a row, deviceFound fills
 * the details column of the row that last got a count, and searchEnabled switches the buttons.
 * Controller rows are one above QTableWidget rows, because controller row 0 is the horizontal
 * header. Every way of closing goes through done(), and showEvent reports each show, so the
 * controller always learns both.
 */
#include "devices/SearchWindow.h"

#include <exception>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "devices/BusSearch.h"
#include "devices/WindowLook.h"

namespace talvo {

namespace {

constexpr int kResultRows = kSearchGridRows - 1;  // rows 1..255 under the header
constexpr int kCountColumnWidth = 60;
constexpr int kTextColumnWidth = 78;
constexpr int kDetailsColumnWidth = 230;
constexpr int kSearchRowHeight = 16;
// Sets the grid's fixed height: the header plus this many whole rows.
constexpr int kSearchVisibleRows = 13;

}  // namespace

SearchWindow::SearchWindow(SearchController &controller, QWidget *parent) : QDialog(parent), controller_(controller)
{
    setObjectName(QStringLiteral("TForm18"));
    setModal(true);
    ApplyTealLook(this);

    grid_ = new QTableWidget(kResultRows, 3, this);
    grid_->setObjectName(QStringLiteral("StringGrid1"));
    ApplyGridLook(grid_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setFocusPolicy(Qt::NoFocus);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setWordWrap(false);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->horizontalHeader()->setHighlightSections(false);
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row and column sizes of the grid, widened where this font's texts would not fit.
    const QFontMetrics fm = grid_->fontMetrics();
    // Each row is at least 16 px high and otherwise 4 px taller than the font, so a font 14 px
    // high gives 18 px rows.
    const int rowHeight = std::max(kSearchRowHeight, fm.height() + 4);
    grid_->verticalHeader()->setDefaultSectionSize(rowHeight);
    const int countWidth = std::max(kCountColumnWidth, fm.horizontalAdvance(QLatin1String(kSearchHeaderCount)) + 16);
    const int textWidth = std::max(kTextColumnWidth, fm.horizontalAdvance(FoundText(255)) + 16);
    grid_->setColumnWidth(0, countWidth);
    grid_->setColumnWidth(1, textWidth);
    const int detailsWidth =
        std::max(kDetailsColumnWidth, fm.horizontalAdvance(QLatin1String(kSearchHeaderDetails)) + 16);
    grid_->setColumnWidth(2, detailsWidth);
    // Every result cell is created up front, so SetCell, CellText and showDetails can write
    // through item() without creating items. Count cells are centred.
    for (int row = 0; row < kResultRows; ++row) {
        auto *count = new QTableWidgetItem;
        count->setTextAlignment(Qt::AlignCenter);
        grid_->setItem(row, 0, count);
        grid_->setItem(row, 1, new QTableWidgetItem);
        grid_->setItem(row, 2, new QTableWidgetItem);
    }
    // The header items exist so that SetCell(0, column) has something to write into. Columns 0 and
    // 1 get their captions from SetCell at the end of the constructor.
    grid_->setHorizontalHeaderItem(0, new QTableWidgetItem);
    grid_->setHorizontalHeaderItem(1, new QTableWidgetItem);
    grid_->setHorizontalHeaderItem(2, new QTableWidgetItem(QLatin1String(kSearchHeaderDetails)));
    // The width is the three columns, plus the scroll bar that is always shown, plus the frame on
    // both sides, so no horizontal scrolling is ever needed.
    grid_->setFixedWidth(countWidth + textWidth + detailsWidth + grid_->verticalScrollBar()->sizeHint().width() +
                         2 * grid_->frameWidth());
    // Whole rows only, under the header row.
    grid_->setFixedHeight(grid_->horizontalHeader()->sizeHint().height() + rowHeight * kSearchVisibleRows +
                          2 * grid_->frameWidth());

    auto *ranges = new QButtonGroup(this);
    auto *rangeColumn = new QVBoxLayout;
    rangeColumn->setSpacing(6);
    for (int i = 0; i < kSearchRangeCount; ++i) {
        auto *radio = new QRadioButton(SearchRangeCaption(i), this);
        radio->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        ranges->addButton(radio, i);
        rangeColumn->addWidget(radio);
        radio_[static_cast<size_t>(i)] = radio;
    }
    // The first range starts ticked, so RangeIndex has a checked button from the start.
    radio_[0]->setChecked(true);
    rangeColumn->addStretch(1);

    searchButton_ = new QPushButton(this);
    searchButton_->setObjectName(QStringLiteral("dxButton1"));
    searchButton_->setDefault(true);
    okButton_ = new QPushButton(this);
    okButton_->setObjectName(QStringLiteral("dxButton2"));
    for (QPushButton *b : {searchButton_, okButton_}) {
        UsePlainLook(b);
        rangeColumn->addWidget(b);
    }
    // Beside the list it works on: every amplifier the last search found, backed up in one go.
    backUpAllButton_ = new QPushButton(this);
    backUpAllButton_->setObjectName(QStringLiteral("dxButton3"));
    // The button stays disabled until a finished search has found something; showEvent and the
    // searchEnabled connection re-enable it.
    backUpAllButton_->setEnabled(false);
    UsePlainLook(backUpAllButton_);
    rangeColumn->addSpacing(12);
    rangeColumn->addWidget(backUpAllButton_);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 12, 10);
    layout->setSpacing(14);
    layout->addWidget(grid_);
    layout->addLayout(rangeColumn);

    connect(searchButton_, &QPushButton::clicked, this, &SearchWindow::SearchClick);
    connect(okButton_, &QPushButton::clicked, this, &SearchWindow::OkClick);
    // The click checks the state again at click time, so the signal only fires with a non-empty
    // list while no search is running.
    connect(backUpAllButton_, &QPushButton::clicked, this, [this] {
        if (!controller_.IsSearching() && !controller_.Found().empty())
            emit backUpAllRequested(controller_.Found());
    });

    connect(&controller_, &SearchController::cellText, this, &SearchWindow::SetCell);
    connect(&controller_, &SearchController::rowSelected, this, &SearchWindow::SelectRow);
    connect(&controller_, &SearchController::deviceFound, this, &SearchWindow::showDetails);
    connect(&controller_, &SearchController::searchEnabled, searchButton_, &QWidget::setEnabled);
    // Only what a finished search listed can be backed up.
    connect(&controller_, &SearchController::searchEnabled, backUpAllButton_,
            [this](bool idle) { backUpAllButton_->setEnabled(idle && !controller_.Found().empty()); });
    // A close request only acts on a visible dialog, so done() and WindowClosed are not run for a
    // window that is already hidden.
    connect(&controller_, &SearchController::closeRequested, this, [this] {
        if (isVisible())
            done(QDialog::Accepted);
    });

    // The captions are set before setFixedSize, so the size hint includes the button texts.
    ApplyTexts();
    SetCell(0, 0, QLatin1String(kSearchHeaderCount));
    SetCell(0, 1, QLatin1String(kSearchHeaderText));
    setFixedSize(sizeHint());
}

void SearchWindow::ApplyTexts()
{
    setWindowTitle(QString::fromLatin1(kSearchCaption));
    searchButton_->setText(QStringLiteral("Search"));
    okButton_->setText(QStringLiteral("OK"));
    backUpAllButton_->setText(QStringLiteral("Back Up All..."));
}

int SearchWindow::RangeIndex() const
{
    // This falls back to range 0 if no button is checked.
    for (int i = 0; i < kSearchRangeCount; ++i)
        if (radio_[static_cast<size_t>(i)]->isChecked())
            return i;
    return 0;
}

void SearchWindow::SearchClick()
{
    // A click while a search is running is ignored.
    if (controller_.IsSearching())
        return;
    try {
        controller_.Search(RangeIndex());
    } catch (const std::exception &) {
        // The window stays usable whatever went wrong inside.
        searchButton_->setEnabled(true);
    }
}

void SearchWindow::OkClick()
{
    try {
        // Any std::exception from the controller is swallowed here, so the close below still
        // happens.
        controller_.Ok();
    } catch (const std::exception &) {
    }
    // The controller asks for the close; should it not, "OK" still closes.
    if (isVisible())
        done(QDialog::Accepted);
}

void SearchWindow::done(int result)
{
    QDialog::done(result);
    // The base class closes the dialog first, and the controller hears of it afterwards. This
    // covers OK, Escape and the close box, because each of them ends in done().
    controller_.WindowClosed();
}

void SearchWindow::showEvent(QShowEvent *event)
{
    // The controller is told first, then the button state is taken again, because the found list
    // or the search state may have changed while the window was hidden.
    controller_.WindowShown();
    backUpAllButton_->setEnabled(!controller_.IsSearching() && !controller_.Found().empty());
    QDialog::showEvent(event);
}

QString SearchWindow::CellText(int row, int column) const
{
    // Row 0 reads the header item. For example, CellText(1, 2) reads grid item (0, 2).
    if (row == 0) {
        const QTableWidgetItem *header = grid_->horizontalHeaderItem(column);
        return header ? header->text() : QString();
    }
    const QTableWidgetItem *cell = grid_->item(row - 1, column);
    return cell ? cell->text() : QString();
}

int SearchWindow::SelectedRow() const
{
    const QList<QTableWidgetItem *> selected = grid_->selectedItems();
    // Grid rows are numbered from 0, so the result is shifted by 1 to match the controller's
    // numbering; the first grid row is returned as 1.
    return selected.isEmpty() ? 0 : selected.first()->row() + 1;
}

void SearchWindow::showDetails(int id)
{
    // Nothing is shown until some row has received a non-empty count and a details provider has
    // been set.
    if (lastCountRow_ < 1 || !details_)
        return;
    if (QTableWidgetItem *cell = grid_->item(lastCountRow_ - 1, 2)) {
        cell->setText(FoundDetailsText(details_(id)));
        cell->setToolTip(cell->text());
    }
}

void SearchWindow::SetCell(int row, int column, const QString &text)
{
    // Only columns 0 and 1 can be written here. The details column changes only through
    // showDetails, or when it is cleared below.
    if (row < 0 || row >= kSearchGridRows || column < 0 || column > 1)
        return;
    // The details go with the row's ID: a row written anew loses them, a count names the row
    // the next ID found goes into.
    if (row > 0 && column == 1) {
        if (QTableWidgetItem *details = grid_->item(row - 1, 2))
            details->setText(QString());
    }
    // An empty count does not move lastCountRow_, so clearing a row leaves the details target
    // where it was.
    if (row > 0 && column == 0 && !text.isEmpty())
        lastCountRow_ = row;
    // Row 0 is the grid's fixed header row.
    QTableWidgetItem *cell = row == 0 ? grid_->horizontalHeaderItem(column) : grid_->item(row - 1, column);
    if (cell)
        cell->setText(text);
}

void SearchWindow::SelectRow(int row)
{
    // For a row outside 1..kSearchGridRows-1, such as 0, the grid only scrolls to the top and the
    // current selection stays.
    if (row < 1 || row >= kSearchGridRows) {
        grid_->scrollToTop();
        return;
    }
    // Controller row r is grid row r - 1. The selection is followed by a scroll so that the row is
    // in view.
    grid_->selectRow(row - 1);
    grid_->scrollToItem(grid_->item(row - 1, 0));
}

}  // namespace talvo

#include "moc_SearchWindow.cpp"
