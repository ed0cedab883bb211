#pragma once
// The edit history of one amplifier (or, offline, of the program shown): each step a name
// ("Left PEQ Band 2", "Open NAME.PRG") with the program before and after it. Undo goes back to
// a step's `before`, redo forward to its `after`; a new step drops whatever could be redone.
// The history belongs to an owner (the amplifier, by port and ID; empty offline): taking
// another owner clears it. Widget-free.

#include <cstddef>
#include <vector>

#include <QString>

#include "programs/ProgramRecord.h"

namespace talvo {

struct EditStep {
    QString name;
    RecordImage before{};
    RecordImage after{};
};

class UndoStack {
public:
    // The oldest steps go beyond this many.
    static constexpr std::size_t kLimit = 200;

    // A new step; a step whose before and after are the same is no step. Whatever could be
    // redone is dropped.
    void Push(const EditStep &step);

    bool canUndo() const { return done_ > 0; }
    bool canRedo() const { return done_ < steps_.size(); }
    // The step undo or redo would take (null when there is none).
    const EditStep *nextUndo() const { return canUndo() ? &steps_[done_ - 1] : nullptr; }
    const EditStep *nextRedo() const { return canRedo() ? &steps_[done_] : nullptr; }
    // The step was undone / redone: the position moves (nothing when there is none).
    void StepBack();
    void StepForward();

    // Steps that can be undone, and all steps kept.
    std::size_t undoCount() const { return done_; }
    std::size_t size() const { return steps_.size(); }

    // Clears the history; gives how many steps it held.
    std::size_t Clear();
    // The history's owner. Another owner than the one it has clears the history (the result is
    // the number of steps cleared; 0 for the same owner).
    std::size_t TakeOwner(const QString &owner);
    const QString &owner() const { return owner_; }

private:
    std::vector<EditStep> steps_;
    std::size_t done_ = 0;  // steps_[0 .. done_) are done
    QString owner_;
};

// Compare: two programs to listen to in turn. A is the reference (the program as the
// connection found it or the file opened, or a snapshot), B the one being worked on. The live
// side is what the editors (and the amplifier) have; the other side is kept here. Switching
// stores what the editors have into the live side and gives the other side to go to, so an edit
// made while A is live stays in A and B is never lost.
class CompareSlots {
public:
    enum class Side { A, B };

    // A new reference: A := `program`, B the same, B live.
    void Reset(const RecordImage &program);
    // A := what the editors have now; B stays as it is (live, or kept here while A is live).
    void Snapshot(const RecordImage &current);
    // The live side takes `current`; the other side becomes live and is returned: the program to
    // go to.
    RecordImage Switch(const RecordImage &current);
    // The switch could not be made (a question answered no): the live side goes back.
    void SwitchBack();

    Side live() const { return live_; }
    const RecordImage &held(Side side) const { return side == Side::A ? a_ : b_; }
    bool hasReference() const { return hasReference_; }

private:
    RecordImage a_{};
    RecordImage b_{};
    Side live_ = Side::B;
    bool hasReference_ = false;
};

}  // namespace talvo
