/*
 * Turns the differences between two programs into an ordered list of LiveStep frames and sends
 * them through the editor models. StepsBetween walks the given part changes in order, and AddPart
 * appends the steps for each one, so the output follows the order of the parts. A crossover or
 * limiter part can add several steps, a mode part adds none. MirrorParts builds a program in which
 * one channel's changed parts are copied onto the other channel, and SendSteps hands each step to
 * SendLiveStep in list order.
 */
#include "shell/ProgramSteps.h"

#include <cmath>

#include "editors/CrossoverTable.h"
#include "editors/FrequencyText.h"
#include "editors/ModeController.h"
#include "peq/PeqEditorModel.h"
#include "state/ProgramApply.h"

namespace talvo {

namespace {

// Any channel other than kLeftChannel selects the right channel, here and in the overload below.
const ChannelSettings &ChannelOf(const Program &p, int channel)
{
    return channel == kLeftChannel ? p.left : p.right;
}

ChannelSettings &ChannelOf(Program &p, int channel)
{
    return channel == kLeftChannel ? p.left : p.right;
}

// A one-frame step with only `first` filled in; `special` marks the out-of-range setting, such as
// a muted gain or a limiter switched off.
LiveStep Single(int channel, LiveStage stage, double value, bool special = false)
{
    LiveStep s;
    s.first.channel = channel;
    s.first.stage = stage;
    s.first.value = value;
    s.first.special = special;
    return s;
}

// Both position helpers map Hz onto the editor's position scale for their own range, so
// AddCrossover compares positions and not frequencies.
int HighPassPosition(double hz)
{
    return CrossoverPositionForFrequency(hz, kHighPassLowest, kHighPassHighest);
}

int LowPassPosition(double hz)
{
    return CrossoverPositionForFrequency(hz, kLowPassLowest, kLowPassHighest);
}

// The resolved and sent slope and position are set to the same values, so the step carries the
// target filter exactly as its editor would send it.
LiveStep Filter(int channel, XoverFilter which, const CrossoverFilter &f)
{
    LiveStep s;
    s.first.channel = channel;
    s.first.stage = LiveStage::Filter;
    s.first.filter = which;
    s.resolvedSlope = f.slope;
    s.resolvedPosition = which == XoverFilter::HighPass ? HighPassPosition(f.freq) : LowPassPosition(f.freq);
    s.slope = s.resolvedSlope;
    s.position = s.resolvedPosition;
    return s;
}

void AddCrossover(int channel, const ChannelSettings &a, const ChannelSettings &b, std::vector<LiveStep> &out)
{
    // A filter changes when its slope or its frequency differs; an unchanged filter adds no step.
    const bool highChanges = a.highPass.slope != b.highPass.slope || a.highPass.freq != b.highPass.freq;
    const bool lowChanges = a.lowPass.slope != b.lowPass.slope || a.lowPass.freq != b.lowPass.freq;
    // The new high-pass above the old low-pass: the low-pass moves first, so that the filters
    // never cross on the way.
    const bool lowFirst = HighPassPosition(b.highPass.freq) > LowPassPosition(a.lowPass.freq);
    // Example: the old low-pass sits at 2000 Hz and the new high-pass at 2500 Hz, so lowFirst is
    // true and a changed low-pass is sent before the high-pass. Otherwise the high-pass goes
    // first.
    if (lowFirst && lowChanges)
        out.push_back(Filter(channel, XoverFilter::LowPass, b.lowPass));
    if (highChanges)
        out.push_back(Filter(channel, XoverFilter::HighPass, b.highPass));
    if (!lowFirst && lowChanges)
        out.push_back(Filter(channel, XoverFilter::LowPass, b.lowPass));
}

void AddLimiter(int channel, const ChannelSettings &a, const ChannelSettings &b, std::vector<LiveStep> &out)
{
    // Times first: switching the limiter on comes last, with its times already in place.
    if (a.hold != b.hold)
        out.push_back(Single(channel, LiveStage::Hold, b.hold));
    if (a.attack != b.attack)
        out.push_back(Single(channel, LiveStage::Attack, b.attack));
    if (a.decay != b.decay)
        out.push_back(Single(channel, LiveStage::Decay, b.decay));
    // A threshold at or above kLimiterOff is sent with the special flag, as the limiter-off
    // setting.
    if (a.limitThreshold != b.limitThreshold)
        out.push_back(Single(channel, LiveStage::Threshold, b.limitThreshold, b.limitThreshold >= kLimiterOff));
}

void AddPart(const PartChange &part, const Program &from, const Program &to, std::vector<LiveStep> &out)
{
    const int ch = part.channel;
    const ChannelSettings &a = ChannelOf(from, ch);
    const ChannelSettings &b = ChannelOf(to, ch);
    switch (part.part) {
    // The mode adds no step.
    case ProgramPart::Mode:
        break;
    case ProgramPart::Gain:
        // A muted channel is sent as the lowest gain position with the special flag; otherwise its
        // dB gain is converted to a position.
        out.push_back(Single(ch, LiveStage::Gain, b.muted() ? kGainPositionMin : GainPosition(b.gain), b.muted()));
        break;
    case ProgramPart::PeqBand1:
    case ProgramPart::PeqBand2:
    case ProgramPart::PeqBand3: {
        // The frame numbers the bands 1 to 3, while the channel's peq and flat tables index them 0
        // to 2.
        const int band = part.part == ProgramPart::PeqBand1 ? 1 : part.part == ProgramPart::PeqBand2 ? 2 : 3;
        LiveStep s;
        s.first.channel = ch;
        s.first.stage = LiveStage::Band;
        s.first.band = band;
        // A band step carries the target band and its flat flag as resolved values, rather than as
        // a single value.
        s.resolvedBand = b.peq[static_cast<std::size_t>(band - 1)];
        s.resolvedFlat = b.flat[static_cast<std::size_t>(band - 1)];
        out.push_back(s);
        break;
    }
    case ProgramPart::Crossover:
        AddCrossover(ch, a, b, out);
        break;
    case ProgramPart::Delay:
        // The delay is sent scaled by 100 and rounded, so 2.5 goes out as 250.
        out.push_back(Single(ch, LiveStage::Delay, std::lround(b.delay * 100.0)));
        break;
    case ProgramPart::Phase:
        // Any phase other than kPhaseInverted is sent as 0.
        out.push_back(Single(ch, LiveStage::Phase, b.phase == kPhaseInverted ? kPhaseInverted : 0));
        break;
    case ProgramPart::Limiter:
        AddLimiter(ch, a, b, out);
        break;
    }
}

}  // namespace

// An empty list of parts gives an empty list of steps.
std::vector<LiveStep> StepsBetween(const Program &from, const Program &to, const std::vector<PartChange> &parts)
{
    std::vector<LiveStep> out;
    for (const PartChange &part : parts)
        AddPart(part, from, to, out);
    return out;
}

std::vector<LiveStep> StepsBetween(const Program &from, const Program &to)
{
    return StepsBetween(from, to, ProgramDifferences(from, to));
}

Program MirrorParts(const Program &program, const std::vector<PartChange> &changes, int fromChannel)
{
    Program to = program;
    const ChannelSettings &a = ChannelOf(program, fromChannel);
    // `a` reads the untouched source program while `b` is written in the copy, so a part copied
    // earlier in the loop cannot change what a later part reads.
    ChannelSettings &b = ChannelOf(to, fromChannel == kLeftChannel ? kRightChannel : kLeftChannel);
    for (const PartChange &c : changes) {
        // Changes on the other channel are skipped, so only the source channel's parts are
        // mirrored.
        if (c.channel != fromChannel)
            continue;
        switch (c.part) {
        case ProgramPart::Mode:
            break;
        case ProgramPart::Gain:
            // Only the gain value is copied, and the limiter below copies all four of its values.
            b.gain = a.gain;
            break;
        case ProgramPart::PeqBand1:
        case ProgramPart::PeqBand2:
        case ProgramPart::PeqBand3: {
            const auto i = static_cast<std::size_t>(c.part == ProgramPart::PeqBand1   ? 0
                                                    : c.part == ProgramPart::PeqBand2 ? 1
                                                                                      : 2);
            b.peq[i] = a.peq[i];
            b.flat[i] = a.flat[i];
            break;
        }
        case ProgramPart::Crossover:
            b.highPass = a.highPass;
            b.lowPass = a.lowPass;
            break;
        case ProgramPart::Delay:
            b.delay = a.delay;
            break;
        case ProgramPart::Phase:
            b.phase = a.phase;
            break;
        case ProgramPart::Limiter:
            b.limitThreshold = a.limitThreshold;
            b.hold = a.hold;
            b.attack = a.attack;
            b.decay = a.decay;
            break;
        }
    }
    return to;
}

// The steps are sent in list order, which keeps the crossover and limiter ordering that
// StepsBetween chose.
void SendSteps(EditorModels &models, PeqEditorModel &peq, const std::vector<LiveStep> &steps)
{
    for (const LiveStep &s : steps)
        SendLiveStep(models, peq, s);
}

}  // namespace talvo
