#pragma once
// The main window (TForm1): menus, toolbar, the signal-flow panel, the link indicators, the
// progress bar and the status bar. It is a view over the application's AppState like every
// other window; the link work behind the Tools menu is done by the link runtime.

#include <functional>

#include <QMainWindow>

#include "shell/ShellPrompts.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QToolBar;
class QToolButton;

namespace talvo {

struct AppState;
class AboutBox;
class ComSetupDialog;
class ManualWindow;
class ConnectWindow;
class SearchWindow;
class EditHistory;
class EditorModels;
class InterfaceTexts;
class ProgramApplier;
class Link;
class LinkController;
class PanelStatusBar;
class RectLed;
class SignalFlowPanel;

inline constexpr const char *kMainCaption = "TALVO";
inline constexpr const char *kExitQuestionText = "Exit this program,Save the change to a file?";
inline constexpr QSize kRestoredSize{799, 557};
inline constexpr const char *kProgram21Text = "NO.21 PROGRAM Can not be Refresh... ";
inline constexpr const char *kProgram21Caption = "DOWNLOAD PROGRAM";
inline constexpr const char *kOverwriteQuestion = " already exist, Overwrite this file?";
inline constexpr const char *kSaveCaption = "Save file";
inline constexpr const char *kOpenedFilePrefix = "OPENED FILE:";
// The amplifier program that New and Open must not replace while it runs.
inline constexpr int kLockedProgram = 21;
// The Mode menu's items (object names), in the order of the operating modes.
inline constexpr const char *kModeItems[] = {"Stereo1", "Bridge1", "Mono1"};

// Status panel 2 while an amplifier is connected.
QString FirmwareText(int major, int minor);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The link runtime reports its texts, lamp and progress through signals, shown here.
    MainWindow(AppState &state, InterfaceTexts &texts, LinkController &link, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Wiring done once by the application after every window exists.
    void setComSetup(ComSetupDialog *dialog) { comSetup_ = dialog; }
    void setAboutBox(AboutBox *box) { about_ = box; }
    // The program's own manual, made when Help > Content first needs it (null until then).
    ManualWindow *manualWindow() const { return manual_; }
    // Shows the manual, at its start; false when it cannot be read.
    bool ShowManual();
    void setConnectWindow(ConnectWindow *window) { connect_ = window; }
    void setSearchWindow(SearchWindow *window) { search_ = window; }
    void setPrograms(ProgramApplier *applier, EditorModels *models);
    // The offer to download the opened program into the amplifier's current program; until
    // the memory window provides it, New and Open call an empty step here.
    void setOfferCurrentDownload(std::function<void()> offer) { offerCurrentDownload_ = std::move(offer); }
    // Open hands the opened program's stored name to the program-name dialog's name field.
    void setProgramNameField(std::function<void(const QString &)> set) { programNameField_ = std::move(set); }
    // File > Import EQ...'s work once the file and the channel (kEqChannelLeft ...) are chosen.
    void setEqImport(std::function<void(const QString &path, int channel)> import) { importEq_ = std::move(import); }
    ShellPrompts &prompts() { return prompts_; }
    // Undo, redo and Compare: the Edit menu, the toolbar's "Compare" and the panel's A / B
    // sign follow this history; New and Open record their steps in it.
    void setEditHistory(EditHistory *history);
    EditHistory *editHistory() const { return history_; }
    // The A / B sign in the panel's header: which program of Compare is live.
    QLabel *compareLabel() const { return compareLabel_; }
    // A line of the desk in the status bar (a history cleared ...), beside the remote's sign.
    QLabel *deskNote() const { return deskNote_; }
    // The room remote's sign in the status bar: shown while it serves, with its pages; a click
    // opens its window (remoteIndicatorClicked).
    void ShowRemoteState(bool serving, int pages);
    QToolButton *remoteIndicator() const { return remoteSign_; }

    // Restored size, centred on the screen; the caller then shows the window maximised.
    void placeOnScreen();

    // The interface texts of every window (the main window's own are one routine among them).
    void ApplyTexts();
    // The main window's own part of ApplyTexts.
    void WriteOwnTexts();

    // Start-up step run when the window is first shown: the remembered port, the language
    // value, then ApplyTexts (skipped, leaving the built-in texts, when the value is missing).
    void StartUp();

    // Menu handlers.
    void onConnect();
    void onSearch();
    void onDisconnect();
    void onComSetup();
    void onContent();
    void onAbout();
    void onNew();
    void onOpen();
    void onSave();
    // A filter file, then the channel, then the import (its window shows what it did).
    void onImportEq();
    // Open... with the file already chosen: File > Open Recent and a file named at start-up.
    void OpenProgramFile(const QString &path);
    // The file the editors were last filled from ("OPENED FILE:..."). A program applied from
    // anywhere else (a connect's read-out, a recall, a mode change) leaves it naming no file;
    // ShowProgramSource then says where the program came from.
    QLabel *openedFileLabel() const { return openedFileLabel_; }
    void ShowProgramSource(const QString &where);

    // The exit question: true when the window may close.
    bool ConfirmClose();

    QString statusText(int panel) const;

    QAction *action(const char *objectName) const;
    QMenu *menu(const char *objectName) const;
    QToolBar *toolBar() const { return toolBar_; }
    SignalFlowPanel *signalFlow() const { return panel_; }
    RectLed *lineLed() const { return lineLamp_; }
    QLabel *lineText() const { return lineText_; }
    QLabel *idLabel() const { return idLabel_; }
    QProgressBar *progressBar() const { return progressBar_; }
    PanelStatusBar *statusPanels() const { return statusPanels_; }

signals:
    // Disconnect clears the connect state that other windows keep (the Connect window's
    // current program, the memory window's list); they listen here.
    void disconnecting();
    // The room remote's sign in the status bar was clicked.
    void remoteIndicatorClicked();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildActions();
    void buildMenus();
    void buildRecentMenu();
    void fillRecentMenu();
    void buildToolBar();
    void buildCentre();
    void showOpenError(const QString &caption, const QString &text);
    bool refuseLockedProgram();
    // Open's steps, with the file chosen by choose() (empty: nothing chosen).
    void openProgram(const std::function<QString()> &choose);
    void OfferCurrentDownload();
    // After a download offer: both gain editors muted, New and Open usable again.
    void finishDownloadOffer();
    // The Edit menu's texts and states, the toolbar's Compare and the A / B sign.
    void showHistory();

    AppState &state_;
    InterfaceTexts &texts_;
    LinkController &link_;
    ComSetupDialog *comSetup_ = nullptr;
    AboutBox *about_ = nullptr;
    ManualWindow *manual_ = nullptr;
    ConnectWindow *connect_ = nullptr;
    SearchWindow *search_ = nullptr;
    ShellPrompts prompts_;

    QToolBar *toolBar_ = nullptr;
    SignalFlowPanel *panel_ = nullptr;
    RectLed *lineLamp_ = nullptr;
    QLabel *lineText_ = nullptr;
    QLabel *idLabel_ = nullptr;
    QLabel *openedFileLabel_ = nullptr;
    QMenu *recent_ = nullptr;
    ProgramApplier *applier_ = nullptr;
    EditorModels *models_ = nullptr;
    std::function<void()> offerCurrentDownload_;
    std::function<void(const QString &)> programNameField_;
    std::function<void(const QString &, int)> importEq_;
    QProgressBar *progressBar_ = nullptr;
    PanelStatusBar *statusPanels_ = nullptr;
    EditHistory *history_ = nullptr;
    QLabel *compareLabel_ = nullptr;
    QLabel *deskNote_ = nullptr;
    QToolButton *remoteSign_ = nullptr;

    bool startedUp_ = false;
    bool closing_ = false;
};

}  // namespace talvo
