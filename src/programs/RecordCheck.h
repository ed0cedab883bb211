#pragma once
// The one check of a program record against the values the editors can produce. Every record
// that comes from outside (a program or memory file, the JSON of talvoctl pack) passes it
// before anything of it is shown or sent: a band at +110 dB, a Q of 173 or a delay of 220 ms is
// no program this system wrote, and the amplifier would be given values no editor can show.
//
// Checked: every value an editor holds (the three PEQ bands, both crossover filters with the
// high-pass not above the low-pass, gain, delay and phase of each channel), the gains' sign
// bytes and every hundredths byte (0..99). Whatever applying a program reads as a setting
// passes, so that a backup of an amplifier always restores: a gain at or below -60.1 dB is
// muted, a limiter byte of 65 or more is the limiter off. Not checked: the name (raw code-page
// bytes), the mode (above 2 is taken as Stereo), inUse, the program number and the filler
// bytes, which readers ignore.

#include <optional>

#include <QString>

#include "programs/ProgramRecord.h"

namespace talvo {

// The first field out of range, in record order.
struct RecordFault {
    QString key;   // the field as the record's JSON names it: "left.peq[0].gain"
    QString what;  // "110.2 is out of range (-12 to 12)"

    // "left.peq[0].gain: 110.2 is out of range (-12 to 12)"
    QString text() const { return key + QStringLiteral(": ") + what; }
};

std::optional<RecordFault> CheckRecordValues(const RecordImage &record);

}  // namespace talvo
