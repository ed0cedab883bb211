/*
 * Shared builders for the editor dialogs. They set a dialog's name, modality and look, and create
 * sliders, value boxes, buttons and lamps with common settings. ShowSliderPosition moves a slider
 * without it reporting the move.
 */
#include "editors/EditorWindowParts.h"

#include <QDialog>
#include <QPushButton>
#include <QSignalBlocker>

#include "devices/WindowLook.h"
#include "widgets/ArrowLamp.h"
#include "widgets/TrackSlider.h"
#include "widgets/ValueBox.h"

namespace talvo {

void SetUpEditorWindow(QDialog *window, const char *objectName)
{
    window->setObjectName(QString::fromLatin1(objectName));
    // Every editor window is modal, matching the exec() used to open it.
    window->setModal(true);
    ApplyTealLook(window);
}

TrackSlider *MakeEditorSlider(QWidget *parent, const QString &name, Qt::Orientation orientation, int min, int max,
                              int wheelStep)
{
    auto *slider = new TrackSlider(orientation, parent);
    slider->setObjectName(name);
    slider->setRange(min, max);
    slider->setSingleStep(1);
    // Arrow keys move one position at a time and Page Up or Page Down move ten. Only the wheel
    // step varies per editor.
    slider->setPageStep(10);
    slider->setWheelStep(wheelStep);
    slider->setTickPosition(QSlider::NoTicks);
    return slider;
}

ValueBox *MakeValueBox(QWidget *parent, const QString &name, const QString &unit, double min, double max,
                       const QString &widestText)
{
    auto *box = new ValueBox(parent);
    box->setObjectName(name);
    box->setUnit(unit);
    box->setRange(min, max);
    UsePlainLook(box);
    // The width fits widestText in the box's own font, plus 18 pixels for its frame and margins.
    box->setFixedWidth(box->fontMetrics().horizontalAdvance(widestText) + 18);
    return box;
}

QPushButton *MakeEditorButton(QWidget *parent, const QString &name)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    // Without auto-default, focusing the button does not make it the dialog's default, so Enter
    // pressed in a value box does not press it.
    button->setAutoDefault(false);
    UsePlainLook(button);
    button->setMinimumWidth(64);
    return button;
}

ArrowLamp *MakeButtonLamp(QWidget *parent)
{
    auto *lamp = new ArrowLamp(ArrowLamp::Direction::Right, parent);
    lamp->setObjectName(QStringLiteral("led"));
    lamp->setLitColor(QColor(230, 30, 30));
    lamp->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    lamp->setFixedSize(30, 18);
    return lamp;
}

void ShowSliderPosition(TrackSlider *slider, int position)
{
    // Skipping an equal value avoids needless repaints.
    if (slider->value() == position)
        return;
    // While the blocker lives, the slider's signals are suppressed, so the model is not told of a
    // position it set itself.
    const QSignalBlocker quiet(slider);
    slider->setValue(position);
}

}  // namespace talvo
