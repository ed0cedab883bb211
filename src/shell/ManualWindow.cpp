#include "shell/ManualWindow.h"

#include <QFile>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace talvo {

ManualWindow::ManualWindow(QWidget *parent) : QDialog(parent), browser_(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("Manual"));
    setWindowTitle(QStringLiteral("TALVO Control - Manual"));
    // Read beside the program: not modal, and with the window manager's usual buttons.
    setModal(false);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    browser_->setObjectName(QStringLiteral("manualText"));
    // Links to the web open in the system's browser; the guide's own pages open here.
    browser_->setOpenExternalLinks(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(860, 720);
}

bool ManualWindow::Load()
{
    const QString source = QString::fromLatin1(kManualSource);
    // QTextBrowser says nothing when a source is missing; look first.
    if (!QFile::exists(QUrl(source).path().prepend(QLatin1Char(':'))))
        return false;
    browser_->setSource(QUrl(source), QTextDocument::MarkdownResource);
    browser_->document()->setDocumentMargin(18);
    return !browser_->document()->isEmpty();
}

}  // namespace talvo

#include "moc_ManualWindow.cpp"
