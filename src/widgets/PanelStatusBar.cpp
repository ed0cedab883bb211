/*
 * Builds a status bar whose single row holds one sunken plain-text label for each width given.
 * Every label has a fixed width except the last, which takes its width as a minimum and stretches.
 * Texts are set and read by panel index; an index out of range returns null or empty, and setting
 * text through it does nothing. The bar watches each label's resize events and re-checks the label
 * after each new text, so a label whose text no longer fits carries the full text as its tooltip,
 * and one whose text fits has no tooltip.
 */
#include "widgets/PanelStatusBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace talvo {

PanelStatusBar::PanelStatusBar(const QList<int> &panelWidths, QWidget *parent) : QStatusBar(parent)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (int i = 0; i < panelWidths.size(); ++i) {
        auto *label = new QLabel(row);
        // The object names panel0, panel1 and so on let each panel be found by name.
        label->setObjectName(QStringLiteral("panel%1").arg(i));
        label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        // Plain text keeps any text from being read as rich text, so the measured advance matches
        // what is drawn.
        label->setTextFormat(Qt::PlainText);
        const bool last = i == panelWidths.size() - 1;
        if (last) {
            label->setMinimumWidth(panelWidths[i]);
            label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        } else {
            label->setFixedWidth(panelWidths[i]);
        }
        // Only the last label gets stretch 1, so it takes all the room the fixed labels leave.
        layout->addWidget(label, last ? 1 : 0);
        label->installEventFilter(this);
        panels_.append(label);
    }
    addWidget(row, 1);
}

QLabel *PanelStatusBar::panel(int index) const
{
    return index >= 0 && index < panels_.size() ? panels_[index] : nullptr;
}

QString PanelStatusBar::panelText(int index) const
{
    const QLabel *label = panel(index);
    return label ? label->text() : QString();
}

void PanelStatusBar::setPanelText(int index, const QString &text)
{
    QLabel *label = panel(index);
    // An unchanged text returns early, and the tooltip stays as it is.
    if (!label || label->text() == text)
        return;
    label->setText(text);
    fitTooltip(label);
}

bool PanelStatusBar::eventFilter(QObject *watched, QEvent *event)
{
    // The last panel takes the room left: how much of its text shows changes with its width.
    if (event->type() == QEvent::Resize)
        if (auto *label = qobject_cast<QLabel *>(watched); label && panels_.contains(label))
            fitTooltip(label);
    // The event is passed on, not consumed, so the labels still handle their own resizes.
    return QStatusBar::eventFilter(watched, event);
}

void PanelStatusBar::fitTooltip(QLabel *label)
{
    const QString &text = label->text();
    // The full text advance is compared with the content width minus both margins; for example,
    // 180 pixels of text in a 150-pixel-wide content rectangle with margin 0 counts as cut.
    const bool cut = label->fontMetrics().horizontalAdvance(text) > label->contentsRect().width() - 2 * label->margin();
    label->setToolTip(cut ? text : QString());
}

}  // namespace talvo

#include "moc_PanelStatusBar.cpp"
