#pragma once
// Undo, redo and Compare over the editor models, free of widgets.
//
// Every edit let go in any editor becomes one step, named after what it changed ("Left PEQ
// Band 2"): after each change of a model the program the editors hold is compared with the one
// of the last step, once no slider is held (a whole drag is one step). A program applied (opened,
// New, recalled from memory, the mode's reset) is one step too, named by whoever applied it
// (Record); a program read from the amplifier at connection is the new starting point, no step.
//
// Undo and redo take the editors to a step's program by sending only the parts that differ,
// each through its own editor model with the frame that editor sends for a value let go (so the
// link's pacing and pending rules hold, and nothing goes out offline); a different mode goes
// first through the mode change the Mode menu runs, with its question.
//
// Compare keeps two programs (CompareSlots) and switches between them the same way.
//
// Linked channels: an edit let go on one channel of a linked block is made on the other channel
// too before the step is taken (in stereo only: bridge and mono use the left chain alone).

#include <functional>
#include <optional>

#include <QObject>
#include <QString>

#include "programs/ProgramRecord.h"
#include "state/UndoStack.h"

class QTimer;

namespace talvo {

struct AppState;
class ChannelLink;
class EditorModels;
class EditorTimer;
class PeqEditorModel;
class ProgramApplier;

class EditHistory : public QObject {
    Q_OBJECT
public:
    EditHistory(AppState &state, EditorModels &models, PeqEditorModel &peq, ProgramApplier &applier, ChannelLink &link,
                QObject *parent = nullptr);
    ~EditHistory() override;

    // The mode change the Mode menu runs (with its question); true when the mode was changed.
    // Without it the mode controller's own ChangeMode runs.
    void SetModeChanger(std::function<bool(Mode)> change) { changeMode_ = std::move(change); }

    // ---- Undo and redo. False when there was nothing to do or the mode change was refused.
    bool Undo();
    bool Redo();
    const UndoStack &stack() const { return stack_; }
    // "Undo Left PEQ Band 2" / "Undo" when there is nothing to undo; the same for redo.
    QString undoText() const;
    QString redoText() const;

    // ---- A named step is coming (an import, a connection): changes are not looked at until
    // Record, AmplifierConnected or Settle.
    void Hold();
    // Nothing named came: what the editors hold now is the starting point of the next step.
    void Settle();

    // ---- Named steps: a program applied (opened, New, recalled, the mode's reset), from the
    // program before the applying to what the editors hold now.
    void Record(const QString &name);
    // A program opened (or New): a step, and Compare's reference.
    void ProgramOpened(const QString &name);
    // An amplifier connected (`owner` names it by port and ID): its program is the starting
    // point and Compare's reference; another owner than the history's clears the history. Gives
    // the number of steps cleared.
    std::size_t AmplifierConnected(const QString &owner);

    // ---- Compare.
    // Switches between A and B; false when the switch could not be made.
    bool Compare();
    // A := the program the editors hold now.
    void TakeSnapshot();
    const CompareSlots &compare() const { return compare_; }
    // "A" or "B", the side the editors (and the amplifier) have now.
    QString liveText() const;

    // ---- The look at the editors after a change (normally queued after every change; public
    // for tests that make their changes and look at once).
    void CheckNow();
    // What the editors hold now, the open PEQ window's bands included.
    Program Current() const;

signals:
    // The history or Compare changed: menus and labels read them again.
    void changed();
    // Another amplifier was connected and the history of the one before cleared.
    void historyCleared(int steps);

private:
    void schedule();
    void scheduledCheck();
    bool sliderHeld() const;
    // Takes the editors to `target`; false when a needed mode change was refused.
    bool goTo(const RecordImage &target);
    void mirrorLinked(Program &now, const Program &base);

    AppState &state_;
    EditorModels &models_;
    PeqEditorModel &peq_;
    ChannelLink &link_;
    std::function<bool(Mode)> changeMode_;
    UndoStack stack_;
    CompareSlots compare_;
    RecordImage baseline_{};
    // The program before the last one applied, until a named step takes it.
    std::optional<RecordImage> appliedFrom_;
    QTimer *check_;
    EditorTimer *heldCheck_;
    bool applying_ = false;
    bool restoring_ = false;
    bool held_ = false;
};

}  // namespace talvo
