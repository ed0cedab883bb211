#pragma once
// The frames that take the editors from one program to another: each part that differs
// (ProgramDifferences) as one step through the editor model that owns it, with exactly the
// frame that editor sends when a value is let go. Undo, redo, Compare and linked channels all
// go this way; the mode is not among the steps (a mode change has its own procedure, which the
// caller runs first). Widget-free.

#include <vector>

#include "remote/LiveKeys.h"
#include "state/ProgramDifference.h"

namespace talvo {

// The steps that change what `from` holds into what `to` holds, for the parts given (the mode
// left out). A channel's crossover goes as its two filters, in the order that keeps the
// high-pass at or below the low-pass on the way; a limiter as only the values that changed.
std::vector<LiveStep> StepsBetween(const Program &from, const Program &to, const std::vector<PartChange> &parts);
// Every part that differs.
std::vector<LiveStep> StepsBetween(const Program &from, const Program &to);

// The same part on the other channel: `to` is `program` with the parts of `changes` (all on
// one channel) copied onto the other channel. Parts of the other channel and the mode are left
// out.
Program MirrorParts(const Program &program, const std::vector<PartChange> &changes, int fromChannel);

// Sends the steps through the models (nothing goes out offline; the models take the values
// all the same).
void SendSteps(EditorModels &models, PeqEditorModel &peq, const std::vector<LiveStep> &steps);

}  // namespace talvo
