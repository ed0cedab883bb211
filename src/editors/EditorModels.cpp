/*
 * Creates the gain, delay, limiter and crossover models for both channels, plus a mode controller
 * given both gain models, all owned by this object. It joins them to the ProgramApplier: mode
 * steps go to the controller, input gain changes go to the gain models, and an applied program
 * runs applyStages for the remaining stages. Gathering reads every model back into a Program,
 * which GatherProgram encodes into a record and WriteProgramFile stamps and writes.
 */
#include "editors/EditorModels.h"

#include <algorithm>

#include "editors/CrossoverModel.h"
#include "editors/CrossoverTable.h"
#include "editors/DelayModel.h"
#include "editors/GainModel.h"
#include "editors/LimiterModel.h"
#include "editors/ModeController.h"
#include "state/AppState.h"
#include "state/ProgramApply.h"

namespace talvo {

namespace {

std::size_t side(int channel)
{
    // Any channel other than kLeftChannel maps to slot 1.
    return channel == kLeftChannel ? 0 : 1;
}

}  // namespace

EditorModels::EditorModels(AppState &state, Link &link, ProgramApplier &applier, QObject *parent)
    : QObject(parent), state_(state), applier_(applier)
{
    for (int ch : {kLeftChannel, kRightChannel}) {
        gains_[side(ch)] = new GainModel(ch, state, link, this);
        delays_[side(ch)] = new DelayModel(ch, state, link, this);
        limiters_[side(ch)] = new LimiterModel(ch, state, link, this);
        crossovers_[side(ch)] = new CrossoverModel(ch, state, link, this);
    }
    modes_ = new ModeController(state, link, applier, *gains_[0], *gains_[1], this);

    // The destructor clears this callback, so the applier keeps no call into this object once it
    // is gone.
    applier_.SetModeSteps([this](Mode mode) { modes_->ModeSteps(mode); });
    connect(&applier_, &ProgramApplier::inputGainChanged, this,
            [this](int channel, int position, bool muted) { gain(channel).Apply(position, muted); });
    connect(&applier_, &ProgramApplier::programApplied, this, &EditorModels::applyStages);
}

EditorModels::~EditorModels()
{
    applier_.SetModeSteps({});
}

GainModel &EditorModels::gain(int channel)
{
    return *gains_[side(channel)];
}

DelayModel &EditorModels::delay(int channel)
{
    return *delays_[side(channel)];
}

LimiterModel &EditorModels::limiter(int channel)
{
    return *limiters_[side(channel)];
}

CrossoverModel &EditorModels::crossover(int channel)
{
    return *crossovers_[side(channel)];
}

void EditorModels::applyStages(const Program &program)
{
    // This array is indexed the same way as side(), with left at 0 and right at 1.
    const ChannelSettings *channels[2] = {&program.left, &program.right};

    // Both delays to 0 first, then each to its own value.
    for (DelayModel *d : delays_)
        d->Apply(0);
    for (std::size_t i = 0; i < 2; ++i)
        delays_[i]->Apply(SliderPosition(channels[i]->delay * 100.0, kDelaySliderMin, kDelaySliderMax));

    modes_->ApplyPhase(kLeftChannel, program.left.phase);
    modes_->ApplyPhase(kRightChannel, program.right.phase);

    for (std::size_t i = 0; i < 2; ++i) {
        const ChannelSettings &c = *channels[i];
        // The argument order is threshold, hold, attack and decay.
        limiters_[i]->Apply(c.limitThreshold, c.hold, c.attack, c.decay);
    }

    for (std::size_t i = 0; i < 2; ++i)
        crossovers_[i]->Apply(channels[i]->lowPass, channels[i]->highPass);
}

namespace {

// A scroll position read as the frequency it stands for; a position outside the table (never
// left by the scroll limits) takes the nearest end.
double TableFrequency(int position)
{
    const auto &table = CrossoverTable();
    // Clamping keeps the index within the table, 0 to kCrossoverCount − 1.
    return table[static_cast<std::size_t>(std::clamp(position, 0, kCrossoverCount - 1))];
}

CrossoverFilter GatherFilter(const XoverFilterState &filter)
{
    // A list left without a valid selection gathers as -1, which the record stores as 255.
    return {filter.slope, TableFrequency(filter.position)};
}

}  // namespace

ChannelSettings EditorModels::gatherChannel(int channel) const
{
    const bool left = channel == kLeftChannel;
    ChannelSettings c;
    // The PEQ bands and flat flags come from the shared state, not from an editor model.
    c.peq = left ? state_.peq.leftBands : state_.peq.rightBands;
    c.flat = left ? state_.peq.flatLeft : state_.peq.flatRight;

    const CrossoverModel &xover = *crossovers_[side(channel)];
    c.lowPass = GatherFilter(xover.filter(XoverFilter::LowPass));
    c.highPass = GatherFilter(xover.filter(XoverFilter::HighPass));

    const GainModel &g = *gains_[side(channel)];
    // A muted channel gathers as kMutedGain. Otherwise gain position 55 gives 5.5.
    c.gain = g.muted() ? kMutedGain : g.position() / 10.0;
    // Position 1234 gathers as 12.34 ms.
    c.delay = delays_[side(channel)]->position() / 100.0;

    const LimiterModel &lim = *limiters_[side(channel)];
    // With the limiter off, the threshold is replaced by kLimiterOff. The three times are still
    // read.
    c.limitThreshold = lim.limiterOff() ? kLimiterOff : lim.value(LimiterParameter::Threshold);
    c.attack = lim.value(LimiterParameter::Attack);
    c.hold = lim.value(LimiterParameter::Hold);
    c.decay = lim.value(LimiterParameter::Decay);

    c.phase = modes_->phaseInverted(channel) ? kPhaseInverted : 0;
    // Each channel block ends with three 0x20 bytes.
    c.channelTail = {0x20, 0x20, 0x20};
    return c;
}

RecordImage EditorModels::GatherProgram()
{
    // The encoded record is kept in gatherBuffer as well as returned.
    state_.gatherBuffer = EncodeProgram(CurrentProgram());
    return state_.gatherBuffer;
}

Program EditorModels::CurrentProgram() const
{
    Program p;
    // Name, mode, in-use flag, program number 255 and tail make up the gather header. Only mode
    // and the channels vary from one call to the next.
    p.name.fill('D');
    p.mode = static_cast<std::uint8_t>(state_.mode);
    p.inUse = 1;
    p.programNumber = 255;
    p.headerTail = {0x20, 0x20, 0x20};
    p.left = gatherChannel(kLeftChannel);
    p.right = gatherChannel(kRightChannel);
    return p;
}

FileResult EditorModels::WriteProgramFile(const QString &path)
{
    RecordImage record = GatherProgram();
    // The header is restamped for a saved file before writing.
    StampSavedHeader(record, path);
    return WriteRecordFile(path, record);
}

}  // namespace talvo

#include "moc_EditorModels.cpp"
