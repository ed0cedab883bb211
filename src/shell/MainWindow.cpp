/*
 * Builds the main window from three tables: kActions for the actions, kMenus for the menus and
 * kToolBar for the toolbar. Every piece is then found again by object name through action() and
 * menu(). The link controller drives the status panels, the progress bar and the ONLINE lamp
 * through signals. The edit history, program applier and editor models are attached later through
 * setEditHistory and setPrograms, and each handler checks for them before use. WriteOwnTexts,
 * registered with InterfaceTexts, rewrites captions, the ID, the link state and the Undo and
 * Compare texts on each run.
 */
#include "shell/MainWindow.h"

#include <algorithm>
#include <exception>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "devices/ConnectWindow.h"
#include "devices/SearchWindow.h"
#include "editors/EditorModels.h"
#include "editors/GainModel.h"
#include "link/Clock.h"
#include "link/Connection.h"
#include "link/Link.h"
#include "link/Settings.h"
#include "programs/ProgramFile.h"
#include "shell/AboutBox.h"
#include "shell/AppIcon.h"
#include "shell/ComSetupDialog.h"
#include "shell/EditHistory.h"
#include "shell/HelpFile.h"
#include "shell/InterfaceTexts.h"
#include "shell/ManualWindow.h"
#include "shell/SignalFlowPanel.h"
#include "state/AppState.h"
#include "state/ProgramApply.h"
#include "widgets/BlockButton.h"
#include "widgets/PanelStatusBar.h"
#include "widgets/RectLed.h"

namespace talvo {

namespace {

// Free pixels beside a diagram block's caption, both sides together, beyond the block's own
// minimum, at the smallest size the window may take.
constexpr int kCaptionRoom = 6;

// One row per action. The caption and hint pairs let the window show built-in texts until the
// first ApplyTexts writes the others. The theme icon names are tried in order before the style's
// fallback.
struct ActionSpec {
    const char *name;
    const char *caption;         // as ApplyTexts writes it
    const char *builtinCaption;  // before the first ApplyTexts
    const char *hint;            // toolbar hint as ApplyTexts writes it (null: not on the toolbar)
    const char *builtinHint;
    std::initializer_list<const char *> themeIcons;
    QStyle::StandardPixmap fallbackIcon;
    // Whether the action's work exists in this program yet. The others stay disabled rather
    // than pretend: their windows and procedures come with later work, which enables them.
    bool available;
};

// Menus and the toolbar find these rows by name, not by position. Every row here is marked
// available.
const ActionSpec kActions[] = {
    {"New1", "New", "New", "New", "NEW", {"document-new"}, QStyle::SP_FileIcon, true},
    {"Open1", "Open...", "Open...", "Open", "OPEN", {"document-open"}, QStyle::SP_DialogOpenButton, true},
    {"Save1", "Save...", "Save...", "Save", "SAVE", {"document-save"}, QStyle::SP_DialogSaveButton, true},
    {"ImportEq1", "Import EQ...", "Import EQ...", nullptr, nullptr, {"document-import"}, QStyle::SP_CustomBase, true},
    {"Memory1",
     "Memory...",
     "Memory...",
     "Memory",
     "MEMORAY",
     {"media-flash", "drive-removable-media", "media-memory"},
     QStyle::SP_DriveHDIcon,
     true},
    {"Exit1", "Exit", "Exit", "Exit", "EXIT", {"application-exit"}, QStyle::SP_DialogCloseButton, true},
    {"Undo1", "Undo", "Undo", nullptr, nullptr, {"edit-undo"}, QStyle::SP_ArrowBack, true},
    {"Redo1", "Redo", "Redo", nullptr, nullptr, {"edit-redo"}, QStyle::SP_ArrowForward, true},
    {"Compare1",
     "Compare",
     "Compare",
     "Compare A / B",
     "Compare A / B",
     {"view-split-left-right", "object-flip-horizontal"},
     QStyle::SP_BrowserReload,
     true},
    {"Snapshot1",
     "Take Snapshot as A",
     "Take Snapshot as A",
     nullptr,
     nullptr,
     {"camera-photo"},
     QStyle::SP_CustomBase,
     true},
    {"Stereo1", "Stereo", "Stereo", nullptr, nullptr, {}, QStyle::SP_CustomBase, true},
    {"Bridge1", "Bridge", "Bridge", nullptr, nullptr, {}, QStyle::SP_CustomBase, true},
    {"Mono1", "Mono", "Mono", nullptr, nullptr, {}, QStyle::SP_CustomBase, true},
    {"SineTest1", "Sine Test", "Sine Test ", nullptr, nullptr, {}, QStyle::SP_CustomBase, true},
    {"NoiseTest1", "Noise Test", "Noise Test", nullptr, nullptr, {}, QStyle::SP_CustomBase, true},
    {"COMSetup1",
     "COM Setup...",
     "COM Setup...",
     nullptr,
     nullptr,
     {"preferences-system", "document-properties"},
     QStyle::SP_ComputerIcon,
     true},
    {"Search1",
     "Search... ",
     "Search...",
     nullptr,
     nullptr,
     {"system-search", "edit-find"},
     QStyle::SP_FileDialogContentsView,
     true},
    {"Connect1",
     "Connect",
     "Connect",
     "Connect",
     "CONNTECT",
     {"network-connect", "network-transmit-receive", "network-wired"},
     QStyle::SP_DriveNetIcon,
     true},
    {"Disconnect1",
     "Disconnect",
     "Disconnect",
     "Disconnect",
     "DISCONNECT",
     {"network-disconnect", "network-offline", "network-wired-disconnected"},
     QStyle::SP_BrowserStop,
     true},
    {"RoomRemote1",
     "Room Remote...",
     "Room Remote...",
     nullptr,
     nullptr,
     {"network-wireless", "phone", "smartphone"},
     QStyle::SP_DriveNetIcon,
     true},
    {"Venue1", "Venue...", "Venue...", nullptr, nullptr, {"network-server", "folder-remote"}, QStyle::SP_DirIcon, true},
    {"Content1",
     "Content",
     "Content",
     nullptr,
     nullptr,
     {"help-contents", "help-browser"},
     QStyle::SP_DialogHelpButton,
     true},
    {"About1", "About...", "About...", "About", "ABOUT", {"help-about"}, QStyle::SP_MessageBoxInformation, true},
};

struct MenuSpec {
    const char *name;
    const char *caption;
    std::initializer_list<const char *> items;  // "-" is a separator
};

// Each item except "-" must be the name of a row in kActions, because buildMenus looks it up with
// action().
const MenuSpec kMenus[] = {
    {"File1", "File", {"New1", "Open1", "Save1", "-", "ImportEq1", "-", "Memory1", "-", "Exit1"}},
    {"Edit1", "Edit", {"Undo1", "Redo1", "-", "Compare1", "Snapshot1"}},
    {"Mode1", "Mode", {"Stereo1", "Bridge1", "Mono1"}},
    {"Test1", "Test", {"SineTest1", "NoiseTest1"}},
    {"Tools1", "Tools", {"COMSetup1", "Search1", "-", "Connect1", "Disconnect1", "-", "RoomRemote1", "Venue1"}},
    {"Help1", "Help", {"Content1", "-", "About1"}},
};

// Toolbar positions 1..11; null is a separator.
const char *const kToolBar[] = {"New1",    "Open1", "Save1",  nullptr, "Connect1", "Disconnect1", nullptr,
                                "Memory1", nullptr, "About1", "Exit1", nullptr,    "Compare1"};

constexpr QSize kToolButtonSize{25, 30};

// Returns the first icon that the current theme has. With none, SP_CustomBase means "no fallback"
// and gives an empty icon; any other value gives the style's standard icon.
QIcon ThemeIcon(std::initializer_list<const char *> names, QStyle::StandardPixmap fallback, const QStyle *style)
{
    for (const char *name : names)
        if (QIcon::hasThemeIcon(QString::fromLatin1(name)))
            return QIcon::fromTheme(QString::fromLatin1(name));
    return fallback == QStyle::SP_CustomBase ? QIcon() : style->standardIcon(fallback);
}

}  // namespace

// Text for the third status panel. For example, major 2 and minor 5 end in "VS-2.5", after the
// leading spaces.
QString FirmwareText(int major, int minor)
{
    return QStringLiteral("     MCU Firmware Version: DSP VS-%1.%2").arg(major).arg(minor);
}

MainWindow::MainWindow(AppState &state, InterfaceTexts &texts, LinkController &link, QWidget *parent)
    : QMainWindow(parent), state_(state), texts_(texts), link_(link), prompts_(ShellPrompts::Defaults())
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QString::fromLatin1(kMainCaption));
    setWindowIcon(AppIcon());

    // Actions are built first because menus, the recent menu, the toolbar and the centre all look
    // them up by name. The recent menu also needs the File menu built before it.
    buildActions();
    buildMenus();
    buildRecentMenu();
    buildToolBar();
    buildCentre();

    // Three panels, 150, 150 and 50 pixels wide. Panel index 2 takes the firmware text in
    // WriteOwnTexts.
    statusPanels_ = new PanelStatusBar({150, 150, 50}, this);
    statusPanels_->setObjectName(QStringLiteral("stt"));
    setStatusBar(statusPanels_);
    deskNote_ = new QLabel(statusPanels_);
    deskNote_->setObjectName(QStringLiteral("DeskNote"));
    statusPanels_->addPermanentWidget(deskNote_);
    remoteSign_ = new QToolButton(statusPanels_);
    remoteSign_->setObjectName(QStringLiteral("RemoteSign"));
    remoteSign_->setAutoRaise(true);
    remoteSign_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    remoteSign_->setToolTip(QStringLiteral("Room Remote..."));
    remoteSign_->setStyleSheet(
        QStringLiteral("QToolButton#RemoteSign { color: #0b6b2a; font-weight: bold; padding: 0 6px; }"));
    // Hidden until ShowRemoteState reports that the remote is serving.
    remoteSign_->hide();
    statusPanels_->addPermanentWidget(remoteSign_);
    connect(remoteSign_, &QToolButton::clicked, this, &MainWindow::remoteIndicatorClicked);

    // The status texts of the link follow it for the whole run (every 20 ms while it works).
    link_.StartStatusTimer();

    // buildCentre has already made progressBar_, lineLamp_ and lineText_, so these connections
    // reach live widgets.
    connect(&link_.link(), &Link::statusText, statusPanels_, &PanelStatusBar::setPanelText);
    connect(&link_.link(), &Link::progressChanged, progressBar_, &QProgressBar::setValue);
    connect(&link_, &LinkController::indicatorChanged, this, [this](bool lit, const QString &text) {
        lineLamp_->setActive(lit);
        lineText_->setText(text);
    });
    connect(&link_, &LinkController::openError, this, &MainWindow::showOpenError);
    // A lost port ends the connection as a disconnect does; the message waits for whatever
    // handler is running to return first.
    connect(&link_, &LinkController::linkLost, this, &MainWindow::disconnecting, Qt::QueuedConnection);
    connect(&link_, &LinkController::portLost, this, &MainWindow::showOpenError, Qt::QueuedConnection);

    // The window itself is the owner, so this routine runs for as long as the window lives.
    // Routines registered after this one run after it.
    texts_.Register(this, [this] { WriteOwnTexts(); });
}

MainWindow::~MainWindow() = default;

void MainWindow::buildActions()
{
    for (const ActionSpec &spec : kActions) {
        // Parented to the window, which lets action() find it among the direct children. It starts
        // with the built-in caption; the table's caption column is only written by WriteOwnTexts.
        auto *a = new QAction(QString::fromLatin1(spec.builtinCaption), this);
        a->setObjectName(QString::fromLatin1(spec.name));
        if (spec.builtinHint)
            a->setToolTip(QString::fromLatin1(spec.builtinHint));
        a->setIcon(ThemeIcon(spec.themeIcons, spec.fallbackIcon, style()));
        a->setEnabled(spec.available);
    }
    // Handlers as queued calls: a modal window or a wait that keeps the interface alive then
    // never runs inside the menu's own event handling.
    auto bind = [this](const char *name, void (MainWindow::*handler)()) {
        connect(action(name), &QAction::triggered, this, handler, Qt::QueuedConnection);
    };
    // Only these handlers are bound here. Undo, Redo, Compare and Snapshot are bound in
    // setEditHistory.
    bind("Connect1", &MainWindow::onConnect);
    bind("Search1", &MainWindow::onSearch);
    bind("Disconnect1", &MainWindow::onDisconnect);
    bind("COMSetup1", &MainWindow::onComSetup);
    bind("Content1", &MainWindow::onContent);
    bind("About1", &MainWindow::onAbout);
    bind("New1", &MainWindow::onNew);
    bind("Open1", &MainWindow::onOpen);
    bind("Save1", &MainWindow::onSave);
    bind("ImportEq1", &MainWindow::onImportEq);
    action("New1")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    action("Open1")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    action("Save1")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // Exit goes through close(), so closeEvent's unsaved-changes question and the closing
    // disconnect run just as for the window's close button.
    connect(action("Exit1"), &QAction::triggered, this, &QWidget::close, Qt::QueuedConnection);
}

void MainWindow::buildMenus()
{
    for (const MenuSpec &spec : kMenus) {
        QMenu *m = menuBar()->addMenu(QString::fromLatin1(spec.caption));
        m->setObjectName(QString::fromLatin1(spec.name));
        for (const char *item : spec.items) {
            // Compared as bytes rather than as pointers, so any "-" literal counts as a separator.
            if (QByteArrayView(item) == "-")
                m->addSeparator();
            else
                m->addAction(action(item));
        }
    }
}

void MainWindow::buildRecentMenu()
{
    // The list is inserted just above Save in the File menu.
    QMenu *file = menu("File1");
    recent_ = new QMenu(QStringLiteral("Open Recent"), file);
    recent_->setObjectName(QStringLiteral("OpenRecent1"));
    file->insertMenu(action("Save1"), recent_);
    // Read when it opens: another copy of the program may have opened or saved files meanwhile.
    connect(recent_, &QMenu::aboutToShow, this, &MainWindow::fillRecentMenu);
    // It opens files as Open... does, so it is usable exactly when Open... is.
    connect(action("Open1"), &QAction::enabledChanged, recent_->menuAction(), &QAction::setEnabled);
    // Filled once now, so the submenu has its entries (or "(none)") before it first opens.
    fillRecentMenu();
}

void MainWindow::fillRecentMenu()
{
    // Removes the items of the previous fill, so each opening lists the settings afresh.
    recent_->clear();
    const QStringList files = Settings::RecentProgramFiles();
    int number = 0;
    for (const QString &path : files) {
        ++number;
        const QFileInfo info(path);
        QString text = QDir::toNativeSeparators(path);
        // Ampersands are doubled, so a path such as "A&B" shows as written and is not taken as a
        // shortcut mark.
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // Only the first nine entries get a digit accelerator. Entry 3 reads "&3 " and then the
        // path; entry 10 and later have none.
        if (number < 10)
            text = QStringLiteral("&%1 ").arg(number) + text;
        QAction *item = recent_->addAction(text);
        item->setObjectName(QStringLiteral("OpenRecentFile%1").arg(number));
        // A file that has gone (a removed stick, a renamed folder) stays listed, greyed out, so
        // the operator sees what was there.
        const bool present = info.isFile();
        item->setEnabled(present);
        item->setToolTip(present ? QDir::toNativeSeparators(path)
                                 : QStringLiteral("Missing: ") + QDir::toNativeSeparators(path));
        // The lambda holds the path itself, so the item keeps opening that file. It is queued like
        // the other menu handlers.
        connect(
            item, &QAction::triggered, this, [this, path] { OpenProgramFile(path); }, Qt::QueuedConnection);
    }
    // An empty list still shows one disabled "(none)" item rather than an empty submenu.
    if (files.isEmpty())
        recent_->addAction(QStringLiteral("(none)"))->setEnabled(false);
}

void MainWindow::buildToolBar()
{
    toolBar_ = addToolBar(QStringLiteral("ToolBar1"));
    toolBar_->setObjectName(QStringLiteral("ToolBar1"));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(20, 20));
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar_->setContextMenuPolicy(Qt::PreventContextMenu);
    // The counter includes separators, so the buttons are named ToolButton1, 2, 3, 5, 6, 8, 10, 11
    // and 13, after their place in kToolBar.
    int position = 0;
    for (const char *name : kToolBar) {
        ++position;
        if (!name) {
            toolBar_->addSeparator();
            continue;
        }
        QAction *a = action(name);
        toolBar_->addAction(a);
        // widgetForAction gives the button the toolbar made for the action; if it gives none,
        // naming and sizing are skipped.
        if (QWidget *button = toolBar_->widgetForAction(a)) {
            button->setObjectName(QStringLiteral("ToolButton%1").arg(position));
            button->setFixedSize(kToolButtonSize);
        }
    }
}

void MainWindow::buildCentre()
{
    auto *centre = new QWidget(this);
    centre->setObjectName(QStringLiteral("Centre"));
    auto *layout = new QVBoxLayout(centre);
    layout->setContentsMargins(6, 6, 6, 4);
    layout->setSpacing(5);

    panel_ = new SignalFlowPanel(centre);
    layout->addWidget(panel_, 1);
    // The window shrinks no further than the diagram with room beside every block's caption;
    // narrower, the captions run into the blocks' edges. (At the restored size all fits.)
    for (BlockButton *block : panel_->findChildren<BlockButton *>())
        block->setMinimumWidth(std::max(block->minimumWidth(), block->minimumSizeHint().width() + kCaptionRoom));
    // Queued, so the window closes after the panel's own handling of the request has returned.
    connect(panel_, &SignalFlowPanel::closeRequested, this, &QWidget::close, Qt::QueuedConnection);
    // Every block first brings the interface texts up to date; the editors it opens come with
    // their own work and connect to the same signal.
    connect(panel_, &SignalFlowPanel::blockClicked, this, [this] { ApplyTexts(); });

    // Left to right: the lamp, the ONLINE/OFFLINE text, the ID, the Compare sign and the opened
    // file. The file label takes the remaining width (stretch 1).
    auto *strip = new QHBoxLayout(panel_->linkStrip());
    strip->setContentsMargins(0, 2, 0, 0);
    strip->setSpacing(8);
    lineLamp_ = new RectLed(panel_->linkStrip());
    lineLamp_->setObjectName(QStringLiteral("lineled"));
    lineLamp_->setFixedSize(30, 14);
    lineText_ = new QLabel(QStringLiteral("OFFLINE"), panel_->linkStrip());
    lineText_->setObjectName(QStringLiteral("linetext"));
    QFont bold = lineText_->font();
    bold.setBold(true);
    lineText_->setFont(bold);
    lineText_->setMinimumWidth(lineText_->fontMetrics().horizontalAdvance(QStringLiteral("OFFLINE")) + 6);
    idLabel_ = new QLabel(QStringLiteral("ID:1"), panel_->linkStrip());
    idLabel_->setObjectName(QStringLiteral("Label15"));
    // Sized for the text "ID:255" plus 6 pixels, so a three-digit ID fits without moving the
    // labels after it.
    idLabel_->setMinimumWidth(idLabel_->fontMetrics().horizontalAdvance(QStringLiteral("ID:255")) + 6);
    strip->addWidget(lineLamp_);
    strip->addWidget(lineText_);
    strip->addSpacing(10);
    strip->addWidget(idLabel_);
    strip->addSpacing(14);
    compareLabel_ = new QLabel(panel_->linkStrip());
    compareLabel_->setObjectName(QStringLiteral("CompareSign"));
    // Stays hidden until showHistory runs with a history attached.
    compareLabel_->hide();
    strip->addWidget(compareLabel_);
    strip->addSpacing(14);
    openedFileLabel_ = new QLabel(QString::fromLatin1(kOpenedFilePrefix), panel_->linkStrip());
    openedFileLabel_->setObjectName(QStringLiteral("Label16"));
    strip->addWidget(openedFileLabel_, 1);

    // The range is 0 to 100, and Link::progressChanged sets the value.
    progressBar_ = new QProgressBar(centre);
    progressBar_->setObjectName(QStringLiteral("progst1"));
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedHeight(14);
    layout->addWidget(progressBar_);

    setCentralWidget(centre);
}

QAction *MainWindow::action(const char *objectName) const
{
    // Searches direct children only, where buildActions puts the actions. An unknown name gives
    // null.
    return findChild<QAction *>(QString::fromLatin1(objectName), Qt::FindDirectChildrenOnly);
}

QMenu *MainWindow::menu(const char *objectName) const
{
    // The search is recursive under the menu bar, so submenus such as Open Recent are found as
    // well as the top-level menus.
    return menuBar()->findChild<QMenu *>(QString::fromLatin1(objectName));
}

void MainWindow::placeOnScreen()
{
    // Centres the restored size on the primary screen's available area. Without a primary screen,
    // only the size is set.
    resize(kRestoredSize);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), kRestoredSize);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void MainWindow::ApplyTexts()
{
    texts_.ApplyTexts();
}

void MainWindow::WriteOwnTexts()
{
    static const QString kFamily = QStringLiteral("MS Sans Serif");
    // The font is changed only when the family differs, so later runs leave it alone.
    if (font().family() != kFamily) {
        QFont f = font();
        f.setFamily(kFamily);
        setFont(f);
    }
    for (const MenuSpec &spec : kMenus)
        if (QMenu *m = menu(spec.name))
            m->setTitle(QString::fromLatin1(spec.caption));
    for (const ActionSpec &spec : kActions) {
        QAction *a = action(spec.name);
        // The table caption replaces the built-in one. A null hint keeps the tooltip the action
        // already has.
        a->setText(QString::fromLatin1(spec.caption));
        if (spec.hint)
            a->setToolTip(QString::fromLatin1(spec.hint));
    }
    // The panel's texts depend on whether the test mode is the sine test.
    panel_->ApplyTexts(state_.testMode == kTestModeSine);
    idLabel_->setText(QStringLiteral("ID:%1").arg(state_.link.chosenId));
    // Any non-zero linkActive reads as ONLINE and puts the firmware text in panel 2; zero clears
    // that panel.
    lineText_->setText(state_.link.linkActive != 0 ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE"));
    statusPanels_->setPanelText(
        2, state_.link.linkActive == 0 ? QString() : FirmwareText(state_.firmwareMajor, state_.firmwareMinor));
    // Runs last because the caption loop above has just set Undo, Redo and Compare back to their
    // table captions. showHistory writes their live texts again.
    showHistory();
}

void MainWindow::setEditHistory(EditHistory *history)
{
    history_ = history;
    QAction *undo = action("Undo1");
    QAction *redo = action("Redo1");
    undo->setShortcut(QKeySequence::Undo);
    // Redo answers both Ctrl+Shift+Z and Ctrl+Y.
    redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // Checkable, so the item's tick can show that A is live, as set in showHistory.
    action("Compare1")->setCheckable(true);
    // Queued like every other menu item: the sends wait with the interface running.
    connect(
        undo, &QAction::triggered, this,
        [this] {
            if (history_)
                history_->Undo();
        },
        Qt::QueuedConnection);
    connect(
        redo, &QAction::triggered, this,
        [this] {
            if (history_)
                history_->Redo();
        },
        Qt::QueuedConnection);
    connect(
        action("Compare1"), &QAction::triggered, this,
        [this] {
            // A click has toggled the tick. showHistory first sets it back to the side that is
            // live, before the switch is tried.
            showHistory();
            if (history_)
                history_->Compare();
        },
        Qt::QueuedConnection);
    connect(
        action("Snapshot1"), &QAction::triggered, this,
        [this] {
            if (history_)
                history_->TakeSnapshot();
        },
        Qt::QueuedConnection);
    // Every change to the history or to Compare rewrites the menu items and the sign.
    connect(history_, &EditHistory::changed, this, &MainWindow::showHistory);
    connect(history_, &EditHistory::historyCleared, this, [this](int steps) {
        // For example, 1 gives "(1 step)" and 3 gives "(3 steps)".
        deskNote_->setText(QStringLiteral("Undo history of the last amplifier cleared (%1 step%2)")
                               .arg(steps)
                               .arg(steps == 1 ? QString() : QStringLiteral("s")));
    });
    showHistory();
}

void MainWindow::showHistory()
{
    // Without a history the items keep their captions and the Compare sign stays hidden.
    if (!history_)
        return;
    QAction *undo = action("Undo1");
    QAction *redo = action("Redo1");
    undo->setText(history_->undoText());
    undo->setEnabled(history_->stack().canUndo());
    redo->setText(history_->redoText());
    redo->setEnabled(history_->stack().canRedo());
    // The tick, the texts and the sign all follow which side is live. Any side other than A is
    // shown as B.
    const bool aLive = history_->compare().live() == CompareSlots::Side::A;
    QAction *compare = action("Compare1");
    compare->setChecked(aLive);
    compare->setText(aLive ? QStringLiteral("Compare (A live: back to B)")
                           : QStringLiteral("Compare (B live: listen to A)"));
    compare->setToolTip(aLive ? QStringLiteral("Compare A / B: A is live")
                              : QStringLiteral("Compare A / B: B is live"));
    // A is the reference, in amber, so that nobody takes it for the program being worked on.
    compareLabel_->setText(aLive ? QStringLiteral(" A LIVE ") : QStringLiteral(" B LIVE "));
    compareLabel_->setToolTip(aLive ? QStringLiteral("Compare: A (the reference) is live; edits now go into A")
                                    : QStringLiteral("Compare: B (the program being edited) is live"));
    compareLabel_->setStyleSheet(aLive ? QStringLiteral("QLabel#CompareSign { background: #e0a020; color: #1a1000;"
                                                        " font-weight: bold; border-radius: 3px; }")
                                       : QStringLiteral("QLabel#CompareSign { background: #2f8f4e; color: #ffffff;"
                                                        " font-weight: bold; border-radius: 3px; }"));
    compareLabel_->show();
}

void MainWindow::ShowRemoteState(bool serving, int pages)
{
    // The sign's visibility follows `serving` alone. The text says "1 page" for one page,
    // otherwise "0 pages", "3 pages" and so on.
    remoteSign_->setVisible(serving);
    remoteSign_->setText(pages == 1 ? QStringLiteral("REMOTE ON: 1 page")
                                    : QStringLiteral("REMOTE ON: %1 pages").arg(pages));
}

void MainWindow::StartUp()
{
    // The stored port number is loaded before any connect or search can use it.
    link_.link().LoadPortNumber();
    // The language value has no effect on the texts (they are always English); reading it
    // only decides whether the texts are written now. A first run has no value yet.
    if (Settings::Language().has_value())
        ApplyTexts();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // startedUp_ makes StartUp run on the first show only. Showing the window again after a hide
    // does not reload the port or rewrite the texts.
    if (!startedUp_) {
        startedUp_ = true;
        StartUp();
    }
}

void MainWindow::showOpenError(const QString &caption, const QString &text)
{
    prompts_.tell(this, QMessageBox::Critical, caption, text);
}

void MainWindow::onConnect()
{
    // The texts are brought up to date before the dialog opens.
    ApplyTexts();
    // A port that cannot be opened is reported through openError, shown above.
    if (!link_.ConnectLinkSteps())
        return;
    // Without a connect window, only the link steps run.
    if (!connect_)
        return;
    connect_->PrepareToShow();
    connect_->exec();
}

void MainWindow::onSearch()
{
    ApplyTexts();
    if (!link_.SearchLinkSteps())
        return;
    if (search_)
        search_->exec();
}

void MainWindow::onDisconnect()
{
    ApplyTexts();
    // Listeners receive disconnecting before the link's Disconnect runs.
    emit disconnecting();
    link_.Disconnect();
}

void MainWindow::onComSetup()
{
    ApplyTexts();
    if (comSetup_)
        comSetup_->exec();
}

void MainWindow::onContent()
{
    // Searches the current working folder first, then the install path from the settings.
    const QString path = LocateHelpFile(QDir::currentPath(), Settings::InstallPath());
    if (!path.isEmpty()) {
        // When the desktop has no handler for the file, nothing is shown, as when a help viewer
        // is missing.
        prompts_.openFile(path);
        return;
    }
    // Without a help file beside it the program shows its own manual.
    if (!ShowManual())
        prompts_.tell(this, QMessageBox::Warning, QString::fromLatin1(kMainCaption),
                      QString::fromLatin1(kHelpMissingText));
}

bool MainWindow::ShowManual()
{
    // Made on first use, so that starting the program does not wait for it.
    if (!manual_)
        manual_ = new ManualWindow(this);
    // A manual that does not load gives false, and onContent then shows the missing-help warning.
    if (!manual_->Load())
        return false;
    manual_->show();
    manual_->raise();
    manual_->activateWindow();
    return true;
}

void MainWindow::onAbout()
{
    ApplyTexts();
    if (!about_)
        return;
    about_->PrepareToShow();
    about_->exec();
}

bool MainWindow::ConfirmClose()
{
    // Only unsaved changes equal to kYes raise the question; any other value lets the window close
    // at once.
    if (state_.link.unsavedChanges != kYes)
        return true;
    const QMessageBox::StandardButton answer =
        prompts_.ask(this, QMessageBox::Question, QString::fromLatin1(kMainCaption),
                     QString::fromLatin1(kExitQuestionText), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Yes) {
        // File > Save..., when this program has it; whatever the save dialog's outcome, the
        // program then closes.
        QAction *save = action("Save1");
        // Run here, not queued: the save must be done before the window goes.
        if (save->isEnabled())
            onSave();
        return true;
    }
    // No closes without saving. Cancel, or any other answer, gives false, and closeEvent then
    // ignores the close.
    return answer == QMessageBox::No;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A close asked for while the closing disconnect is still running is the same close.
    if (closing_ || !ConfirmClose()) {
        event->ignore();
        return;
    }
    closing_ = true;
    // The closing disconnect keeps the interface alive for its progress bar; nothing else
    // may start meanwhile.
    menuBar()->setEnabled(false);
    toolBar_->setEnabled(false);
    // menuBar, toolBar_ and panel_ stay disabled, because the window is closing.
    panel_->setEnabled(false);
    emit disconnecting();
    link_.Shutdown();
    link_.StopStatusTimer();
    event->accept();
}

bool MainWindow::refuseLockedProgram()
{
    // Refuses only while the link is active (kYes) and the current program is kLockedProgram. In
    // that case New and Open show an information box and do nothing.
    if (state_.link.linkActive != kYes || state_.currentProgram != kLockedProgram)
        return false;
    prompts_.tell(this, QMessageBox::Information, QString::fromLatin1(kProgram21Caption),
                  QString::fromLatin1(kProgram21Text));
    return true;
}

void MainWindow::OfferCurrentDownload()
{
    // Without a callback set, the offer does nothing, and the callers still go on to
    // finishDownloadOffer.
    if (offerCurrentDownload_)
        offerCurrentDownload_();
}

void MainWindow::finishDownloadOffer()
{
    // Both channels' gain models are reset after the offer, if models are attached. New and Open,
    // disabled for the offer, are then enabled again.
    if (models_) {
        models_->gain(kLeftChannel).Reset();
        models_->gain(kRightChannel).Reset();
    }
    action("New1")->setEnabled(true);
    action("Open1")->setEnabled(true);
}

void MainWindow::onNew()
{
    if (refuseLockedProgram() || !applier_)
        return;
    // The label is written after LoadDefaultProgram, so a label reset through programApplied comes
    // before the "NEW FILE" text and cannot erase it.
    applier_->LoadDefaultProgram();
    openedFileLabel_->setText(QString::fromLatin1(kOpenedFilePrefix) + QStringLiteral("NEW FILE"));
    if (history_)
        history_->ProgramOpened(QStringLiteral("New"));
    // When online, New and Open stay disabled while the new program is offered for download.
    if (state_.link.linkActive == kYes) {
        action("Open1")->setEnabled(false);
        action("New1")->setEnabled(false);
        OfferCurrentDownload();
        finishDownloadOffer();
    }
}

void MainWindow::onOpen()
{
    const QString prefix = QString::fromLatin1(kOpenedFilePrefix);
    // The chooser's callback can write the base name, extension and program name for a selected
    // path. openProgram resets the label as soon as choose returns.
    openProgram([this, prefix] {
        return prompts_.chooseOpenFile(this, [this, prefix](const QString &selected) {
            const QString base = FileBaseName(selected);
            if (base.isEmpty())
                return;
            openedFileLabel_->setText(prefix + base + QString::fromLatin1(kProgramFileExtension) +
                                      QStringLiteral("   PROGRAM NAME:") + ReadProgramName(selected));
        });
    });
}

void MainWindow::setPrograms(ProgramApplier *applier, EditorModels *models)
{
    // Only this window's connections to the old applier are cut. Other receivers of programApplied
    // keep theirs.
    if (applier_)
        disconnect(applier_, &ProgramApplier::programApplied, this, nullptr);
    applier_ = applier;
    models_ = models;
    // Whatever program the editors take, the line names no file until its source says which:
    // New and Open write theirs after applying, a connect's read-out where it came from.
    if (applier_)
        connect(applier_, &ProgramApplier::programApplied, this,
                [this] { openedFileLabel_->setText(QString::fromLatin1(kOpenedFilePrefix)); });
}

void MainWindow::ShowProgramSource(const QString &where)
{
    openedFileLabel_->setText(QString::fromLatin1(kOpenedFilePrefix) + where);
}

void MainWindow::OpenProgramFile(const QString &path)
{
    // The chooser just returns the path, so Open Recent goes through the same refusal, port
    // closing, applying and history step as Open.
    openProgram([path] { return path; });
}

void MainWindow::openProgram(const std::function<QString()> &choose)
{
    if (refuseLockedProgram() || !applier_)
        return;
    LinkState &link = state_.link;
    // Continuous updates hold off while anything is pending; the port stays closed for the
    // dialog and the applying, so nothing half-applied can reach the amplifier.
    link.pendingFrames += 10;
    // Only a port that was sending is closed and reopened. A closed port stays closed throughout.
    const bool reopen = link.sendEnabled.load() == 1;
    if (reopen) {
        link_.link().ClosePort();
        link.sendEnabled.store(0);
    }
    const QString prefix = QString::fromLatin1(kOpenedFilePrefix);
    // Kept so that a failed apply can put the label back, since nothing changed in the editors.
    const QString openedBefore = openedFileLabel_->text();
    openedFileLabel_->setText(prefix);
    // May run a modal dialog. Meanwhile the label shows only the prefix, and the port is closed.
    const QString path = choose();
    openedFileLabel_->setText(prefix);
    bool applied = false;
    if (!path.isEmpty()) {
        const FileResult result = applier_->ApplyProgramFile(path);
        if (!result.ok()) {
            // Nothing was applied: the editors keep what they show, so the label keeps naming
            // where that came from, and nothing is offered for download. A file that is no
            // program file is not offered again under Open Recent either.
            openedFileLabel_->setText(openedBefore);
            // A wrong length reports both the length found and the length expected. Every other
            // failure shows the result's own message.
            if (result.status == FileResult::Status::WrongLength)
                prompts_.tell(this, QMessageBox::Warning, QStringLiteral("Open file"),
                              QStringLiteral("%1 is not a program file: it is %2 bytes long, and a program file is "
                                             "exactly %3. Nothing was changed.")
                                  .arg(path)
                                  .arg(result.lengthFound)
                                  .arg(result.lengthExpected));
            else
                prompts_.tell(this, QMessageBox::Critical, QStringLiteral("Open file"), result.message);
        } else {
            applied = true;
            // Stored as an absolute path, so Open Recent finds the file whatever the working
            // folder is later.
            Settings::RememberProgramFile(QFileInfo(path).absoluteFilePath());
            const QString base = FileBaseName(path);
            if (!base.isEmpty()) {
                openedFileLabel_->setText(prefix + base + QString::fromLatin1(kProgramFileExtension));
                if (programNameField_)
                    programNameField_(ReadProgramName(path));
            }
            // The step is named "Open " followed by the file name with its extension.
            if (history_)
                history_->ProgramOpened(QStringLiteral("Open ") + QFileInfo(path).fileName());
        }
    }
    // The port is reopened before the pending count falls, so updates resume on an open port.
    if (reopen) {
        link_.link().OpenPort();  // a port that does not open shows when the next frame cannot be written
        link.sendEnabled.store(1);
    }
    // Takes off the 10 added above. No return lies between the two lines, so the count returns to
    // its earlier value.
    link.pendingFrames -= 10;
    // Only after a successful apply while online. linkActive is held at 0 across
    // finishDownloadOffer and two rounds of WaitPumping(1) with event processing, so anything that
    // reads it in that span sees the link as inactive. It is then set back to kYes.
    if (applied && link.linkActive == kYes) {
        action("New1")->setEnabled(false);
        action("Open1")->setEnabled(false);
        OfferCurrentDownload();
        link.linkActive = 0;
        finishDownloadOffer();
        for (int i = 0; i < 2; ++i) {
            link_.link().WaitPumping(1);
            QCoreApplication::processEvents();
        }
        link.linkActive = kYes;
    }
}

void MainWindow::onSave()
{
    if (!models_)
        return;
    // Loops until a file is written, a write fails, or the chooser is cancelled. Declining to
    // overwrite asks for a name again rather than stopping.
    for (;;) {
        QString path = prompts_.chooseSaveFile(this);
        if (path.isEmpty())
            return;
        // A name without an extension gets the program file's own.
        if (QFileInfo(path).suffix().isEmpty())
            path += QString::fromLatin1(kProgramFileExtension);
        if (QFileInfo::exists(path)) {
            const QMessageBox::StandardButton answer =
                prompts_.ask(this, QMessageBox::Warning, QString::fromLatin1(kSaveCaption),
                             path + QString::fromLatin1(kOverwriteQuestion), QMessageBox::Ok | QMessageBox::Cancel);
            if (answer != QMessageBox::Ok)
                continue;  // another name, or cancel
        }
        // Only a successful write is remembered for Open Recent. A failure shows the result's
        // message and ends the save.
        const FileResult result = models_->WriteProgramFile(path);
        if (result.ok())
            Settings::RememberProgramFile(QFileInfo(path).absoluteFilePath());
        else
            prompts_.tell(this, QMessageBox::Critical, QString::fromLatin1(kSaveCaption), result.message);
        return;
    }
}

void MainWindow::onImportEq()
{
    // Without an import routine set, the menu item does nothing.
    if (!importEq_)
        return;
    const QString path = prompts_.chooseFilterFile(this);
    if (path.isEmpty())
        return;
    // The channel is asked after the file, so cancelling either one imports nothing.
    const int channel = prompts_.chooseEqChannel(this);
    if (channel == kEqChannelCancelled)
        return;
    importEq_(path, channel);
}

QString MainWindow::statusText(int panel) const
{
    // Reads back what a panel shows. For example, panel 2 holds the firmware text while the link
    // is active.
    return statusPanels_->panelText(panel);
}

}  // namespace talvo

#include "moc_MainWindow.cpp"
