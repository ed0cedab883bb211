#pragma once
// Which parts of two programs differ, as the editors hold them: the mode, and per channel the
// gain (with its mute), each PEQ band (with its FLAT flag), the crossover, the delay, the phase
// and the limiter. Undo, redo and Compare send exactly these parts, and name a step after them
// ("Left PEQ Band 2"). Widget-free.

#include <vector>

#include <QString>

#include "programs/ProgramRecord.h"

namespace talvo {

enum class ProgramPart { Mode, Gain, PeqBand1, PeqBand2, PeqBand3, Crossover, Delay, Phase, Limiter };

struct PartChange {
    int channel = 0;  // kLeftChannel / kRightChannel; 0 for the mode
    ProgramPart part = ProgramPart::Mode;
    friend bool operator==(const PartChange &, const PartChange &) = default;
};

// The parts that differ, the mode first, then the left channel's, then the right's, each in
// chain order. Values compare as the editors keep them (a gain in tenths of a dB, a muted gain
// whatever its level, a delay in hundredths of a millisecond), so a program read back from a
// record equals the one written.
std::vector<PartChange> ProgramDifferences(const Program &from, const Program &to);

// "Left PEQ Band 2", "Right Gain", "Mode"; one part on both channels "Left+Right Delay"; two
// parts joined with ", "; more "N changes".
QString DescribeChanges(const std::vector<PartChange> &changes);
// "Left PEQ Band 2" for one part.
QString PartName(const PartChange &change);

}  // namespace talvo
