/*
 * Builds the memory feature's three Qt dialogs. ProgramNameDialog edits a caller's
 * ProgramNameState in place while it runs modally. ManageWindow edits memory slots offline through
 * manage_ and repaints grid rows from it after each action. MemoryWindow is a thin view over
 * MemoryController: its buttons call the controller through queued connections, and the
 * controller's signals fill the grid, select rows, switch the transfer buttons and clear the
 * heading. Each window runs a 100 ms timer only while shown, to re-check which buttons may be
 * enabled. Files are chosen through MemoryFileDialogs' function objects, which Defaults fills with
 * Qt file dialogs.
 */
#include "memory/MemoryWindows.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>
#include <QToolBox>
#include <QVBoxLayout>

#include "memory/MemoryController.h"
#include "state/AppState.h"

namespace talvo {

namespace {

// Period of both windows' button timers, which re-check the enable states while the window is
// visible.
constexpr int kTimerMs = 100;
const QString kOpenFilter = QStringLiteral("VELK File(*.VKP;*.DMP) (*.VKP *.DMP)");
// The index of the chosen filter picks the kind of save in onSaveClicked: 0 for a program file, 1
// for a memory file.
const QStringList kSaveFilters{QStringLiteral("VELK File(*.VKP) (*.VKP)"), QStringLiteral("VELK File(*.DMP) (*.DMP)")};
const QString kManageMemoryFilter = QStringLiteral("*.DMP(VELK Memory Precinct) (*.DMP)");
const QString kManageProgramFilter = QStringLiteral("*.VKP (*.VKP)");

// Twenty rows by two columns, read-only, selected a whole row at a time. Every cell gets an item
// here, with the slot number in column 0, so SetCell and CellText find one for each slot.
QTableWidget *MakeGrid(QWidget *parent, int programWidth)
{
    auto *grid = new QTableWidget(kMemorySlotCount, 2, parent);
    grid->setObjectName(QStringLiteral("StringGrid1"));
    grid->setHorizontalHeaderLabels({QStringLiteral("Program"), QStringLiteral("Name")});
    grid->verticalHeader()->setVisible(false);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setColumnWidth(0, programWidth);
    grid->setColumnWidth(1, 140);
    grid->verticalHeader()->setDefaultSectionSize(20);
    // Width is the program column plus 140 for names plus 24 spare (63 + 140 + 24 = 227 in the
    // memory window). Height fits 21 rows of 20 pixels, a header and the twenty slots, plus 4.
    grid->setMinimumSize(programWidth + 140 + 24, 21 * 20 + 4);
    for (int r = 0; r < kMemorySlotCount; ++r) {
        grid->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
        grid->setItem(r, 1, new QTableWidgetItem(QString()));
    }
    return grid;
}

QPushButton *MakeButton(QWidget *parent, const char *objectName, const char *text)
{
    auto *b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QLatin1String(objectName));
    b->setMinimumWidth(96);
    return b;
}

// Slot is 1-based, so slot 1 is row 0. A row with no item, such as one out of range, is left
// alone.
void SetCell(QTableWidget *grid, int slot, int column, const QString &text)
{
    if (QTableWidgetItem *item = grid->item(slot - 1, column))
        item->setText(text);
}

}  // namespace

MemoryFileDialogs MemoryFileDialogs::Defaults()
{
    MemoryFileDialogs d;
    d.open = [](QWidget *parent, const QString &caption, const QString &filter) {
        return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
    };
    // Returns the chosen path and the index of the chosen filter in `filters`. A cancel gives an
    // empty path with index 0, and every caller treats an empty path as nothing to do.
    d.save = [](QWidget *parent, const QString &caption, const QStringList &filters) {
        // The dialog opens with an empty file name every time.
        QFileDialog dialog(parent, caption);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(filters);
        // The overwrite question is the program's own, asked once the extension is added.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.selectFile(QString());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::pair<QString, int>{QString(), 0};
        return std::pair<QString, int>{dialog.selectedFiles().first(),
                                       static_cast<int>(filters.indexOf(dialog.selectedNameFilter()))};
    };
    return d;
}

// ---- TForm19

ProgramNameDialog::ProgramNameDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm19"));
    setWindowTitle(QString::fromLatin1(kProgramNameCaption));
    setModal(true);
    heading_ = new QLabel(QStringLiteral("Enter Program Name:"), this);
    heading_->setObjectName(QStringLiteral("Label1"));
    nameEdit_ = new QLineEdit(QString::fromLatin1(kDefaultProgramName), this);
    nameEdit_->setObjectName(QStringLiteral("Edit1"));
    // The name is cut to kNameSize characters while typed; NameFieldBytes pads shorter names with
    // spaces.
    nameEdit_->setMaxLength(kNameSize);
    volumeButton_ = new QRadioButton(QStringLiteral("Select Program Volume"), this);
    volumeButton_->setObjectName(QStringLiteral("RadioButton1"));
    muteButton_ = new QRadioButton(QStringLiteral("Mute"), this);
    muteButton_->setObjectName(QStringLiteral("RadioButton2"));
    // Mute starts ticked, as ProgramNameState::muteTicked does.
    muteButton_->setChecked(true);
    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("fd2"));
    // As the default button, OK is pressed by Enter in the name field.
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &ProgramNameDialog::onOkClicked);
    // Cancel writes nothing, the download into the current program included.
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(nameEdit_);
    layout->addWidget(volumeButton_);
    layout->addWidget(muteButton_);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(okButton_);
    row->addWidget(cancelButton_);
    layout->addLayout(row);
}

// state_ points at the caller's state only while exec runs, so onOkClicked writes its results
// there, and an OK with no Ask running writes nothing.
void ProgramNameDialog::Ask(ProgramNameState &state)
{
    state_ = &state;
    nameEdit_->setText(state.name);
    volumeButton_->setEnabled(state.volumeEnabled);
    muteButton_->setEnabled(true);
    (state.muteTicked ? muteButton_ : volumeButton_)->setChecked(true);
    nameEdit_->setFocus();
    // Cancel, Escape and closing all reject, which sets nameCancelled. nameAccepted and muteOption
    // are written only on OK, so after a cancel they hold what the last OK left.
    state.nameCancelled = exec() != QDialog::Accepted;
    // The name field and the options are kept between uses, OK or not.
    state.name = nameEdit_->text();
    state.muteTicked = muteButton_->isChecked();
    state_ = nullptr;
}

void ProgramNameDialog::onOkClicked()
{
    if (state_) {
        // Read before accept() ends exec, so muteOption records the choice at the moment of OK.
        state_->muteOption = muteButton_->isChecked() ? 1 : 0;
        state_->nameAccepted = kYes;
    }
    accept();
}

// ---- TForm31

ManageWindow::ManageWindow(QWidget *parent) : QDialog(parent), dialogs_(MemoryFileDialogs::Defaults())
{
    setObjectName(QStringLiteral("TForm31"));
    setWindowTitle(QString::fromLatin1(kManageCaption));
    setModal(true);
    // Only OK counts as yes; Cancel, Escape or closing the box give false.
    ask_ = [](QWidget *p, const QString &caption, const QString &text) {
        return QMessageBox::warning(p, caption, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    tell_ = [](QWidget *p, const QString &caption, const QString &text) { QMessageBox::critical(p, caption, text); };

    grid_ = MakeGrid(this, 67);
    for (int r = 1; r <= kMemorySlotCount; ++r)
        SetCell(grid_, r, 1, QString());
    auto *label = new QLabel(QStringLiteral("Program Name"), this);
    label->setObjectName(QStringLiteral("Label1"));
    nameEdit_ = new QLineEdit(QString::fromLatin1(kDefaultProgramName), this);
    nameEdit_->setObjectName(QStringLiteral("Edit1"));
    nameEdit_->setMaxLength(kNameSize);

    // The outlook bar: the memory file's page and the program's page, the latter shown first.
    outlook_ = new QToolBox(this);
    outlook_->setObjectName(QStringLiteral("OutlookBar"));
    // Adds a page of flat buttons. Each button's object name is the trimmed title, '_' and the
    // text without spaces: "Program " with "Save As" gives "Program_SaveAs".
    const auto page = [this](const QString &title,
                             const std::vector<std::pair<QString, std::function<void()>>> &items) {
        auto *w = new QWidget(outlook_);
        auto *l = new QVBoxLayout(w);
        for (const auto &[text, action] : items) {
            auto *b = new QPushButton(text, w);
            b->setFlat(true);
            b->setObjectName(title.trimmed() + QLatin1Char('_') + QString(text).remove(QLatin1Char(' ')));
            connect(b, &QPushButton::clicked, this, action);
            l->addWidget(b);
        }
        l->addStretch();
        outlook_->addItem(w, title);
    };
    page(QStringLiteral("Memory Precinct"), {{QStringLiteral("New"), [this] { NewClick(); }},
                                             {QStringLiteral("Refresh"), [this] { RefreshClick(); }},
                                             {QStringLiteral("Open"), [this] { OpenClick(); }},
                                             {QStringLiteral("Save As"), [this] { SaveMemoryAsClick(); }}});
    page(QStringLiteral("Program "), {{QStringLiteral("Add"), [this] { AddClick(); }},
                                      {QStringLiteral("Save As"), [this] { SaveProgramAsClick(); }},
                                      {QStringLiteral("Delete"), [this] { DeleteClick(); }},
                                      {QStringLiteral("Delete All"), [this] { DeleteAllClick(); }}});
    // Index 1 is the Program page, the second one added.
    outlook_->setCurrentIndex(1);
    outlook_->setMinimumWidth(170);

    // The buttons; "Open", "Save" and "Add" do what the outlook bar's items of that name do.
    auto *buttons = new QGridLayout;
    // Each entry is an object name, a caption and a handler. A null handler means OK, which
    // accepts the dialog. dxButton3 "Save" saves the memory file.
    const struct {
        const char *name;
        const char *text;
        void (ManageWindow::*handler)();
    } kButtons[] = {
        {"dxButton1", "New", &ManageWindow::NewClick},           {"dxButton2", "Open", &ManageWindow::OpenClick},
        {"dxButton3", "Save", &ManageWindow::SaveMemoryAsClick}, {"dxButton4", "Add", &ManageWindow::AddClick},
        {"dxButton5", "Delete", &ManageWindow::DeleteClick},     {"dxButton7", "Modify", &ManageWindow::ModifyClick},
        {"dxButton8", "Refresh", &ManageWindow::RefreshClick},   {"dxButton6", "OK", nullptr}};
    int i = 0;
    for (const auto &b : kButtons) {
        QPushButton *button = MakeButton(this, b.name, b.text);
        if (b.handler)
            connect(button, &QPushButton::clicked, this, b.handler);
        else
            connect(button, &QPushButton::clicked, this, &QDialog::accept);
        // Two buttons a row: i = 5 (Modify) lands at row 2, column 1, and the eight buttons fill
        // four rows.
        buttons->addWidget(button, i / 2, i % 2);
        ++i;
    }

    auto *right = new QVBoxLayout;
    right->addWidget(label);
    right->addWidget(nameEdit_);
    right->addLayout(buttons);
    right->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(outlook_);
    layout->addWidget(grid_, 1);
    layout->addLayout(right);

    // The first argument is the new current row, or -1 when there is none. Selecting a row copies
    // its name into the name field, where Modify reads it.
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0)
            nameEdit_->setText(grid_->item(row, 1)->text());
    });
    grid_->selectRow(0);

    buttonTimer_ = new QTimer(this);
    buttonTimer_->setObjectName(QStringLiteral("Timer1"));
    buttonTimer_->setInterval(kTimerMs);
    connect(buttonTimer_, &QTimer::timeout, this, &ManageWindow::refreshButtons);
    refreshButtons();
}

// Finds a button by object name and gives null when no child has it, so refreshButtons depends on
// dxButton5 and dxButton7 existing.
QPushButton *ManageWindow::button(const char *objectName) const
{
    return findChild<QPushButton *>(QLatin1String(objectName));
}

int ManageWindow::CurrentRow() const
{
    // The grid's 0-based row becomes a slot number; with no current row, -1 becomes 0 before
    // Limit.
    return MemoryManage::Limit(grid_->currentRow() + 1);
}

void ManageWindow::SelectRow(int r)
{
    grid_->selectRow(MemoryManage::Limit(r) - 1);
}

// Selects the slot first, then repaints both cells and the name field from manage_. Because
// RefreshClick does this for every slot in turn, the selection and the name field end on slot 20.
void ManageWindow::ShowSlot(int r)
{
    r = MemoryManage::Limit(r);
    SelectRow(r);
    SetCell(grid_, r, 0, manage_.ProgramCell(r));
    SetCell(grid_, r, 1, manage_.NameCell(r));
    nameEdit_->setText(manage_.NameField(r));
}

void ManageWindow::NewClick()
{
    manage_.New();
    RefreshClick();
}

void ManageWindow::RefreshClick()
{
    for (int r = 1; r <= kMemorySlotCount; ++r)
        ShowSlot(r);
}

// A cancelled dialog does nothing. Otherwise a failure is reported, and the grid is repainted
// either way.
void ManageWindow::OpenClick()
{
    const QString path = dialogs_.open(this, QStringLiteral("Open"), kManageMemoryFilter);
    if (path.isEmpty())
        return;
    report(manage_.Open(path));
    RefreshClick();
}

// The extension is added only when the name has no suffix at all: "backup" becomes "backup.DMP",
// while "backup.old" stays as it is. Because `path` is a reference, the caller saves under the
// extended name. The question comes only if that final path exists.
bool ManageWindow::confirmTarget(QString &path, const char *extension)
{
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1String(extension);
    if (!QFileInfo::exists(path))
        return true;
    return ask_(this, QStringLiteral("Save file"), path + QStringLiteral(" already exist, Overwrite this file?"));
}

// A message box appears only on failure; success is silent.
void ManageWindow::report(const FileResult &result)
{
    if (!result.ok())
        tell_(this, QString::fromLatin1(kManageCaption), result.message);
}

void ManageWindow::SaveMemoryAsClick()
{
    QString path = dialogs_.save(this, QStringLiteral("Save As"), {kManageMemoryFilter}).first;
    if (path.isEmpty() || !confirmTarget(path, kMemoryFileExtension))
        return;
    report(manage_.SaveAs(path));
}

// The slot is taken before the dialog opens and repainted whether or not a file was chosen.
void ManageWindow::AddClick()
{
    const int r = CurrentRow();
    const QString path = dialogs_.open(this, QStringLiteral("Add"), kManageProgramFilter);
    if (!path.isEmpty())
        report(manage_.Add(r, path));
    ShowSlot(r);
}

void ManageWindow::SaveProgramAsClick()
{
    const int r = CurrentRow();
    QString path = dialogs_.save(this, QStringLiteral("Save As"), {kManageProgramFilter}).first;
    if (path.isEmpty() || !confirmTarget(path, kProgramFileExtension))
        return;
    report(manage_.SaveSlotAs(r, path));
}

void ManageWindow::DeleteClick()
{
    const int r = CurrentRow();
    // An empty slot is not asked about; it is only repainted.
    if (manage_.InUse(r) && ask_(this, QString::fromLatin1(kManageCaption), QStringLiteral("Delete current Program?")))
        manage_.Delete(r);
    ShowSlot(r);
}

// One question covers all twenty slots, which are then deleted whether in use or not.
void ManageWindow::DeleteAllClick()
{
    if (!ask_(this, QString::fromLatin1(kManageCaption), QStringLiteral("Delete All Program?")))
        return;
    for (int r = 1; r <= kMemorySlotCount; ++r) {
        manage_.Delete(r);
        ShowSlot(r);
    }
}

void ManageWindow::ModifyClick()
{
    const int r = CurrentRow();
    // The new name comes from the name field, which the row selection last filled and the operator
    // may have edited.
    if (manage_.InUse(r) &&
        ask_(this, QString::fromLatin1(kManageCaption), QStringLiteral("Modify current Program Name?")))
        manage_.Modify(r, nameEdit_->text());
    ShowSlot(r);
}

// Modify (dxButton7) and Delete (dxButton5) are enabled only while the current slot is in use.
// Selection changes do not call this, so the timer keeps it current.
void ManageWindow::refreshButtons()
{
    const bool inUse = manage_.InUse(CurrentRow());
    button("dxButton7")->setEnabled(inUse);
    button("dxButton5")->setEnabled(inUse);
}

void ManageWindow::showEvent(QShowEvent *event)
{
    // The title is set again on each showing. The timer runs only while the window is visible;
    // hideEvent stops it.
    setWindowTitle(QString::fromLatin1(kManageCaption));
    QDialog::showEvent(event);
    refreshButtons();
    buttonTimer_->start();
}

void ManageWindow::hideEvent(QHideEvent *event)
{
    buttonTimer_->stop();
    QDialog::hideEvent(event);
}

// ---- TForm17

namespace {
// Captions in button order: index i is dxButton(i + 1). The first seven are the transfer buttons,
// then OK at 7 and Manage at 8.
const char *const kMemoryButtonTexts[9] = {"Refresh",    "Upload", "File Down", "Setup Down", "Delete",
                                           "Delete All", "Save",   "OK",        "Manage"};
}  // namespace

MemoryWindow::MemoryWindow(MemoryController &controller, AppState &state, QWidget *parent)
    : QDialog(parent), controller_(controller), state_(state), dialogs_(MemoryFileDialogs::Defaults())
{
    setObjectName(QStringLiteral("TForm17"));
    setWindowTitle(QString::fromLatin1(kMemoryWindowCaption));
    setModal(true);
    grid_ = MakeGrid(this, 63);
    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("Label1"));

    // Handlers in the same order as kMemoryButtonTexts.
    void (MemoryWindow::*const handlers[9])() = {
        &MemoryWindow::onRefreshClicked,   &MemoryWindow::onUploadClicked, &MemoryWindow::onFileDownClicked,
        &MemoryWindow::onSetupDownClicked, &MemoryWindow::onDeleteClicked, &MemoryWindow::onDeleteAllClicked,
        &MemoryWindow::onSaveClicked,      &MemoryWindow::onOkClicked,     &MemoryWindow::onManageClicked};
    auto *column = new QVBoxLayout;
    for (int i = 0; i < 9; ++i) {
        const QByteArray name = "dxButton" + QByteArray::number(i + 1);
        buttons_[i] = MakeButton(this, name.constData(), kMemoryButtonTexts[i]);
        // Queued: a transfer runs its own waits, never inside another handler's.
        connect(buttons_[i], &QPushButton::clicked, this, handlers[i], Qt::QueuedConnection);
        column->addWidget(buttons_[i]);
        // A gap after the seventh button separates the transfer buttons from OK and Manage.
        if (i == 6)
            column->addSpacing(12);
    }
    column->addStretch();

    auto *left = new QVBoxLayout;
    left->addWidget(heading_);
    left->addWidget(grid_, 1);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(column);

    // The grid keeps no state of its own: rows show whatever the controller last sent.
    connect(&controller_, &MemoryController::slotRowChanged, this, [this](int slot, const SlotRow &row) {
        SetCell(grid_, slot, 0, row.program);
        SetCell(grid_, slot, 1, row.name);
    });
    // This and the currentCellChanged connection below each act only when the other side differs,
    // so a selection made on one side is passed once and not echoed back.
    connect(&controller_, &MemoryController::rowSelected, this, [this](int slot) {
        if (grid_->currentRow() != slot - 1)
            grid_->selectRow(slot - 1);
    });
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0 && controller_.currentRow() != row + 1)
            controller_.SelectRow(row + 1);
    });
    connect(&controller_, &MemoryController::transferButtonsEnabled, this, &MemoryWindow::setTransferButtons);
    connect(&controller_, &MemoryController::amplifierForgotten, heading_, &QLabel::clear);
    // A close after a recall takes the same path as pressing OK: Close, transfer buttons enabled,
    // accept.
    connect(&controller_, &MemoryController::closeRequested, this, [this] { onOkClicked(); });
    grid_->selectRow(0);

    buttonTimer_ = new QTimer(this);
    buttonTimer_->setObjectName(QStringLiteral("Timer1"));
    buttonTimer_->setInterval(kTimerMs);
    connect(buttonTimer_, &QTimer::timeout, this, &MemoryWindow::refreshButtons);
}

void MemoryWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    refreshButtons();
    buttonTimer_->start();
}

void MemoryWindow::hideEvent(QHideEvent *event)
{
    buttonTimer_->stop();
    QDialog::hideEvent(event);
}

// Row is 1-based. A missing item gives an empty string.
QString MemoryWindow::CellText(int row, int column) const
{
    const QTableWidgetItem *item = grid_->item(row - 1, column);
    return item ? item->text() : QString();
}

void MemoryWindow::setTransferButtons(bool enabled)
{
    // Only the first seven (transfer) buttons; OK and Manage stay enabled.
    for (int i = 0; i < 7; ++i)
        buttons_[i]->setEnabled(enabled);
}

void MemoryWindow::PrepareToShow()
{
    // The heading is set before CheckAmplifier, so if the rows are cleared, amplifierForgotten
    // clears this heading again.
    heading_->setText(controller_.CurrentProgramLabel());
    // Rows read from another amplifier than the one connected now (or with none) go.
    controller_.CheckAmplifier();
    // Enabled here and then turned off at once by refreshButtons when the link is not active.
    setTransferButtons(true);
    refreshButtons();
}

void MemoryWindow::ApplyTexts()
{
    setWindowTitle(QStringLiteral("Memory precinct"));
    // Manage is not among the texts written.
    for (int n = 1; n <= 8; ++n)
        button(n)->setText(QString::fromLatin1(kMemoryButtonTexts[n - 1]));
}

void MemoryWindow::onMemory()
{
    PrepareToShow();
    exec();
}

// Only ever disables. The transfer buttons come back through the controller's
// transferButtonsEnabled, PrepareToShow or OK.
void MemoryWindow::refreshButtons()
{
    if (state_.link.linkActive != kYes)
        setTransferButtons(false);
}

void MemoryWindow::onRefreshClicked()
{
    controller_.Refresh();
}

void MemoryWindow::onUploadClicked()
{
    // The controller's current row follows the grid's selection through the currentCellChanged
    // connection.
    controller_.Upload(controller_.currentRow());
}

void MemoryWindow::onFileDownClicked()
{
    // The filter offers both .VKP and .DMP; FileDown decides from the extension how to treat the
    // file.
    const QString path = dialogs_.open(this, QStringLiteral("File Down"), kOpenFilter);
    if (!path.isEmpty())
        controller_.FileDown(path);
}

void MemoryWindow::onSetupDownClicked()
{
    controller_.SetupDown();
}

void MemoryWindow::onDeleteClicked()
{
    controller_.Delete(controller_.currentRow());
}

void MemoryWindow::onDeleteAllClicked()
{
    controller_.DeleteAll();
}

void MemoryWindow::onSaveClicked()
{
    for (;;) {
        const auto [path, filter] = dialogs_.save(this, QStringLiteral("Save"), kSaveFilters);
        if (path.isEmpty())
            return;
        const MemoryOutcome outcome =
            filter == 1 ? controller_.SaveMemory(path) : controller_.SaveSlot(controller_.currentRow(), path);
        // A declined overwrite question offers the save dialog again.
        if (!outcome.cancelled)
            return;
    }
}

void MemoryWindow::onOkClicked()
{
    // Close stops a running Refresh. accept() then passes through done(), which calls Close a
    // second time.
    controller_.Close();
    setTransferButtons(true);
    accept();
}

void MemoryWindow::onManageClicked()
{
    // Opens only when manage_ is set.
    if (manage_)
        manage_->exec();
}

void MemoryWindow::done(int result)
{
    // Closing by any means ends a running Refresh after its slot.
    controller_.Close();
    QDialog::done(result);
}

}  // namespace talvo

#include "moc_MemoryWindows.cpp"
