/*
 * Keeps the edit history as a vector with a done position, and the Compare pair as two records
 * with a live marker. StepBack and StepForward only move that position; applying the record that
 * nextUndo or nextRedo gives is left to the caller.
 */
#include "state/UndoStack.h"

namespace talvo {

void UndoStack::Push(const EditStep &step)
{
    if (step.before == step.after)
        return;
    // Truncating to done_ drops the steps that could have been redone before the new one goes on.
    steps_.resize(done_);
    steps_.push_back(step);
    // Past kLimit the oldest step goes, so at most 200 are kept and done_ ends at the new top.
    if (steps_.size() > kLimit)
        steps_.erase(steps_.begin());
    done_ = steps_.size();
}

void UndoStack::StepBack()
{
    if (done_ > 0)
        --done_;
}

void UndoStack::StepForward()
{
    if (done_ < steps_.size())
        ++done_;
}

std::size_t UndoStack::Clear()
{
    const std::size_t count = steps_.size();
    steps_.clear();
    done_ = 0;
    return count;
}

std::size_t UndoStack::TakeOwner(const QString &owner)
{
    // The same owner keeps its history and reports nothing cleared.
    if (owner == owner_)
        return 0;
    owner_ = owner;
    return Clear();
}

void CompareSlots::Reset(const RecordImage &program)
{
    a_ = program;
    b_ = program;
    live_ = Side::B;
    hasReference_ = true;
}

void CompareSlots::Snapshot(const RecordImage &current)
{
    // Only A is replaced: B, when it is the side kept here, stays as it was.
    a_ = current;
    hasReference_ = true;
}

RecordImage CompareSlots::Switch(const RecordImage &current)
{
    // The live side stores what the editors have before the other side is handed back, so
    // switching twice brings back the edits made in between.
    if (live_ == Side::A) {
        a_ = current;
        live_ = Side::B;
        return b_;
    }
    b_ = current;
    live_ = Side::A;
    return a_;
}

void CompareSlots::SwitchBack()
{
    live_ = live_ == Side::A ? Side::B : Side::A;
}

}  // namespace talvo
