/*
 * Builds the default prompts: each ShellPrompts field gets a lambda that runs a modal Qt message
 * box or file dialog on the stack and turns the operator's answer into a plain return value. The
 * file dialogs are built by hand, so each carries an object name. They return the first selected
 * path, or empty text when rejected. The EQ channel choice turns the clicked button into one of
 * the kEqChannel numbers.
 */
#include "shell/ShellPrompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QPushButton>
#include <QUrl>

namespace talvo {

ShellPrompts ShellPrompts::Defaults()
{
    ShellPrompts p;
    p.ask = [](QWidget *parent, QMessageBox::Icon icon, const QString &caption, const QString &text,
               QMessageBox::StandardButtons buttons) {
        QMessageBox box(icon, caption, text, buttons, parent);
        // For a box built from standard buttons, exec() returns the clicked button's
        // StandardButton value, so the cast recovers it.
        const int answer = box.exec();
        return static_cast<QMessageBox::StandardButton>(answer);
    };
    p.tell = [](QWidget *parent, QMessageBox::Icon icon, const QString &caption, const QString &text) {
        QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
        box.exec();
    };
    // openUrl reports false when the desktop has no handler for the file, and that result is
    // passed straight back.
    p.openFile = [](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    p.chooseOpenFile = [](QWidget *parent, const std::function<void(const QString &)> &selectionMoved) {
        QFileDialog dialog(parent);
        dialog.setObjectName(QStringLiteral("OpenDialog1"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(QString::fromLatin1(kProgramFileFilter));
        // Capturing by reference is sound here because the connection dies with the dialog, which
        // ends before this lambda returns.
        QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, [&](const QString &path) {
            // An empty std::function is skipped, so a caller may pass no callback at all.
            if (selectionMoved)
                selectionMoved(path);
        });
        // Both a rejected dialog and an empty selection give the empty text that callers treat as
        // cancelled.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
    p.chooseSaveFile = [](QWidget *parent) {
        // A fresh dialog each time: the name field always starts empty.
        QFileDialog dialog(parent);
        dialog.setObjectName(QStringLiteral("SaveDialog1"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QString::fromLatin1(kProgramFileFilter));
        // The overwrite question is the program's own, asked after the extension is added.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
    p.chooseFolder = [](QWidget *parent, const QString &caption) {
        // getExistingDirectory returns empty text when cancelled, matching the other choosers.
        return QFileDialog::getExistingDirectory(parent, caption);
    };
    p.chooseFilterFile = [](QWidget *parent) {
        QFileDialog dialog(parent);
        dialog.setObjectName(QStringLiteral("EqImportDialog"));
        dialog.setWindowTitle(QStringLiteral("Import EQ"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(QString::fromLatin1(kFilterFileFilter));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
    p.chooseEqChannel = [](QWidget *parent) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Import EQ"),
                        QStringLiteral("Load the filters into the PEQ of which channel?"), QMessageBox::Cancel, parent);
        box.setObjectName(QStringLiteral("EqChannelChoice"));
        QPushButton *left = box.addButton(QStringLiteral("Left"), QMessageBox::AcceptRole);
        left->setObjectName(QStringLiteral("EqChannelLeft"));
        QPushButton *right = box.addButton(QStringLiteral("Right"), QMessageBox::AcceptRole);
        right->setObjectName(QStringLiteral("EqChannelRight"));
        QPushButton *both = box.addButton(QStringLiteral("Both"), QMessageBox::AcceptRole);
        both->setObjectName(QStringLiteral("EqChannelBoth"));
        // With Left as the default button, Enter picks Left.
        box.setDefaultButton(left);
        box.exec();
        if (box.clickedButton() == left)
            return kEqChannelLeft;
        if (box.clickedButton() == right)
            return kEqChannelRight;
        if (box.clickedButton() == both)
            return kEqChannelBoth;
        // Pressing Cancel or Escape, or closing the box, leaves clickedButton matching none of the
        // three channel buttons, so the result is -1.
        return kEqChannelCancelled;
    };
    return p;
}

}  // namespace talvo
