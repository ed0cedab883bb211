#pragma once
// The program's own manual: the user guide, compiled into the program with its pictures, shown
// in a window of its own. Help > Content opens it when no help file is installed beside the
// program.

#include <QDialog>

class QTextBrowser;

namespace talvo {

// Where the user guide lives among the program's resources.
inline constexpr const char *kManualSource = "qrc:/manual/user-guide.md";

class ManualWindow : public QDialog {
    Q_OBJECT
public:
    explicit ManualWindow(QWidget *parent = nullptr);

    // Loads the guide (again, from its start). False when it cannot be read.
    bool Load();
    QTextBrowser *browser() const { return browser_; }

private:
    QTextBrowser *browser_;
};

}  // namespace talvo
