#pragma once
// The windows of the amplifier's program memory: the memory window (TForm17, "Memory
// Precinct"), the manage window (TForm31, "Memory Precinct Manage") and the program-name
// dialog (TForm19, "Program Name"). They present and edit; the transfers are the memory
// controller's and the offline image is MemoryManage's.

#include <array>
#include <functional>
#include <utility>

#include <QDialog>

#include "memory/MemoryManage.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTimer;
class QToolBox;

namespace talvo {

class MemoryController;
struct ProgramNameState;
struct AppState;

inline constexpr const char *kMemoryWindowCaption = "Memory Precinct";
inline constexpr const char *kManageCaption = "Memory Precinct Manage";
inline constexpr const char *kProgramNameCaption = "Program Name";

// The file dialogs the memory windows show; tests replace them. Each gives the chosen path (empty
// when cancelled); the save dialogs also give the index of the filter chosen.
struct MemoryFileDialogs {
    std::function<QString(QWidget *parent, const QString &caption, const QString &filter)> open;
    std::function<std::pair<QString, int>(QWidget *parent, const QString &caption, const QStringList &filters)> save;
    static MemoryFileDialogs Defaults();
};

// TForm19: the name under which a program is written, and whether it is stored muted.
class ProgramNameDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProgramNameDialog(QWidget *parent = nullptr);

    // Shows the dialog modally over `state`: its name, options and which may be chosen. On OK
    // the state takes muteOption and nameAccepted 100; Cancel (or Escape) sets nameCancelled;
    // the name field is kept in any case.
    void Ask(ProgramNameState &state);
    void onOkClicked();

    QLineEdit *nameEdit() const { return nameEdit_; }
    QRadioButton *volumeButton() const { return volumeButton_; }
    QRadioButton *muteButton() const { return muteButton_; }
    QPushButton *okButton() const { return okButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }

private:
    QLabel *heading_;
    QLineEdit *nameEdit_;
    QRadioButton *volumeButton_;
    QRadioButton *muteButton_;
    QPushButton *okButton_;
    QPushButton *cancelButton_;
    ProgramNameState *state_ = nullptr;
};

// TForm31: edits a memory image offline.
class ManageWindow : public QDialog {
    Q_OBJECT
public:
    explicit ManageWindow(QWidget *parent = nullptr);

    MemoryManage &manage() { return manage_; }
    void SetFileDialogs(MemoryFileDialogs dialogs) { dialogs_ = std::move(dialogs); }
    // Questions and notices (warning OK / Cancel); true for OK.
    void SetAsk(std::function<bool(QWidget *, const QString &caption, const QString &text)> ask)
    {
        ask_ = std::move(ask);
    }
    void SetTell(std::function<void(QWidget *, const QString &caption, const QString &text)> tell)
    {
        tell_ = std::move(tell);
    }

    void ShowSlot(int r);
    int CurrentRow() const;
    void SelectRow(int r);

    // The buttons and the outlook bar's items.
    void NewClick();
    void RefreshClick();
    void OpenClick();
    void SaveMemoryAsClick();
    void AddClick();
    void SaveProgramAsClick();
    void DeleteClick();
    void DeleteAllClick();
    void ModifyClick();
    void refreshButtons();

    QTableWidget *grid() const { return grid_; }
    QLineEdit *nameEdit() const { return nameEdit_; }
    QToolBox *outlookBar() const { return outlook_; }
    QPushButton *button(const char *objectName) const;

protected:
    // The timer keeps the buttons current while the window is shown, and sleeps while hidden.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Asks before replacing an existing file; false when declined. Appends `extension` when the
    // name has none.
    bool confirmTarget(QString &path, const char *extension);
    void report(const FileResult &result);

    MemoryManage manage_;
    MemoryFileDialogs dialogs_;
    std::function<bool(QWidget *, const QString &, const QString &)> ask_;
    std::function<void(QWidget *, const QString &, const QString &)> tell_;
    QTableWidget *grid_;
    QLineEdit *nameEdit_;
    QToolBox *outlook_;
    QTimer *buttonTimer_;
};

// TForm17: the amplifier's twenty slots and the transfers between them, the editors and files.
class MemoryWindow : public QDialog {
    Q_OBJECT
public:
    MemoryWindow(MemoryController &controller, AppState &state, QWidget *parent = nullptr);

    void SetFileDialogs(MemoryFileDialogs dialogs) { dialogs_ = std::move(dialogs); }
    void SetManageWindow(ManageWindow *manage) { manage_ = manage; }

    // File > Memory...: the heading, then the window modally.
    void onMemory();
    // The heading and the buttons as FormShow leaves them (for callers that show it otherwise).
    void PrepareToShow();
    // The interface texts: the caption as the text routine writes it ("Memory precinct") and
    // the buttons but Manage.
    void ApplyTexts();

    void onRefreshClicked();    // Refresh
    void onUploadClicked();     // Upload
    void onFileDownClicked();   // File Down
    void onSetupDownClicked();  // Setup Down
    void onDeleteClicked();     // Delete
    void onDeleteAllClicked();  // Delete All
    void onSaveClicked();       // Save
    void onOkClicked();         // OK
    void onManageClicked();     // Manage
    void refreshButtons();

    QTableWidget *grid() const { return grid_; }
    QLabel *heading() const { return heading_; }
    QPushButton *button(int n) const { return buttons_.at(static_cast<std::size_t>(n - 1)); }
    QString CellText(int row, int column) const;

public slots:
    void done(int result) override;

protected:
    // The timer keeps the buttons current while the window is shown, and sleeps while hidden.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setTransferButtons(bool enabled);

    MemoryController &controller_;
    AppState &state_;
    MemoryFileDialogs dialogs_;
    ManageWindow *manage_ = nullptr;
    QTableWidget *grid_;
    QLabel *heading_;
    std::array<QPushButton *, 9> buttons_{};
    QTimer *buttonTimer_;
};

}  // namespace talvo
