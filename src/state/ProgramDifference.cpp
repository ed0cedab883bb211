/*
 * Compares two decoded programs part by part and lists the parts that differ, then turns that list
 * into a short step name. ProgramDifferences checks the mode, then hands each channel to
 * ChannelDifferences, which tests the parts in a fixed order through the Same helpers and appends
 * a PartChange for each part that differs. PartName and DescribeChanges build their text from
 * those entries through PartText. Values are rounded to the precision the editors keep, so a
 * difference finer than that gives no entry.
 */
#include "state/ProgramDifference.h"

#include <cmath>

#include "state/ProgramApply.h"

namespace talvo {

namespace {

// A muted gain matches any other muted gain whatever its level, and never an unmuted one; unmuted
// gains compare as slider positions, so 3.04 dB and 2.96 dB (both position 30) count as the same.
bool SameGain(const ChannelSettings &a, const ChannelSettings &b)
{
    if (a.muted() || b.muted())
        return a.muted() == b.muted();
    return GainPosition(a.gain) == GainPosition(b.gain);
}

// A band differs when its values or its FLAT flag differ.
bool SameBand(const ChannelSettings &a, const ChannelSettings &b, std::size_t band)
{
    return a.peq[band] == b.peq[band] && a.flat[band] == b.flat[band];
}

bool SameFilter(const CrossoverFilter &a, const CrossoverFilter &b)
{
    return a.slope == b.slope && a.freq == b.freq;
}

bool SameLimiter(const ChannelSettings &a, const ChannelSettings &b)
{
    return a.limitThreshold == b.limitThreshold && a.attack == b.attack && a.hold == b.hold && a.decay == b.decay;
}

void ChannelDifferences(int channel, const ChannelSettings &a, const ChannelSettings &b, std::vector<PartChange> &out)
{
    if (!SameGain(a, b))
        out.push_back({channel, ProgramPart::Gain});
    // Bands map to their parts by index, so a change to the second band alone gives one PeqBand2
    // entry.
    const ProgramPart bands[] = {ProgramPart::PeqBand1, ProgramPart::PeqBand2, ProgramPart::PeqBand3};
    for (std::size_t i = 0; i < 3; ++i)
        if (!SameBand(a, b, i))
            out.push_back({channel, bands[i]});
    // Either filter differing gives a single Crossover entry for the channel.
    if (!SameFilter(a.highPass, b.highPass) || !SameFilter(a.lowPass, b.lowPass))
        out.push_back({channel, ProgramPart::Crossover});
    // Delays compare in hundredths: 1.234 and 1.226 both round to 123 and count as equal.
    if (std::lround(a.delay * 100.0) != std::lround(b.delay * 100.0))
        out.push_back({channel, ProgramPart::Delay});
    // Only whether the phase is 180 matters; any two other values count as the same.
    if ((a.phase == 180) != (b.phase == 180))
        out.push_back({channel, ProgramPart::Phase});
    if (!SameLimiter(a, b))
        out.push_back({channel, ProgramPart::Limiter});
}

QString PartText(ProgramPart part)
{
    switch (part) {
    case ProgramPart::Mode:
        return QStringLiteral("Mode");
    case ProgramPart::Gain:
        return QStringLiteral("Gain");
    case ProgramPart::PeqBand1:
        return QStringLiteral("PEQ Band 1");
    case ProgramPart::PeqBand2:
        return QStringLiteral("PEQ Band 2");
    case ProgramPart::PeqBand3:
        return QStringLiteral("PEQ Band 3");
    case ProgramPart::Crossover:
        return QStringLiteral("Crossover");
    case ProgramPart::Delay:
        return QStringLiteral("Delay");
    case ProgramPart::Phase:
        return QStringLiteral("Phase");
    case ProgramPart::Limiter:
        return QStringLiteral("Limiter");
    }
    // A value outside the enum gives an empty name.
    return QString();
}

}  // namespace

std::vector<PartChange> ProgramDifferences(const Program &from, const Program &to)
{
    std::vector<PartChange> out;
    // The mode belongs to no channel; its entry carries kLeftChannel, which PartName ignores for
    // the mode.
    if (from.mode != to.mode)
        out.push_back({kLeftChannel, ProgramPart::Mode});
    ChannelDifferences(kLeftChannel, from.left, to.left, out);
    ChannelDifferences(kRightChannel, from.right, to.right, out);
    return out;
}

QString PartName(const PartChange &change)
{
    if (change.part == ProgramPart::Mode)
        return PartText(change.part);
    return (change.channel == kLeftChannel ? QStringLiteral("Left ") : QStringLiteral("Right ")) +
           PartText(change.part);
}

QString DescribeChanges(const std::vector<PartChange> &changes)
{
    if (changes.empty())
        return QString();
    if (changes.size() == 1)
        return PartName(changes.front());
    if (changes.size() == 2) {
        const PartChange &a = changes[0];
        const PartChange &b = changes[1];
        // Only the same part on opposite channels merges, so Left Delay and Right Delay give
        // "Left+Right Delay"; a mode entry never merges.
        if (a.part == b.part && a.part != ProgramPart::Mode && a.channel != b.channel)
            return QStringLiteral("Left+Right ") + PartText(a.part);
        return PartName(a) + QStringLiteral(", ") + PartName(b);
    }
    // Three or more entries give only the count, for example "5 changes".
    return QStringLiteral("%1 changes").arg(changes.size());
}

}  // namespace talvo
