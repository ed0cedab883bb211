/*
 * Maps program parts to panel stages and keeps one link flag per stage, emitting a signal only
 * when a flag really changes.
 */
#include "shell/ChannelLink.h"

#include <algorithm>

namespace talvo {

PanelStage StageOf(ProgramPart part)
{
    switch (part) {
    case ProgramPart::PeqBand1:
    case ProgramPart::PeqBand2:
    case ProgramPart::PeqBand3:
        return PanelStage::Peq;
    case ProgramPart::Crossover:
        return PanelStage::Crossover;
    case ProgramPart::Delay:
        return PanelStage::Delay;
    case ProgramPart::Phase:
        return PanelStage::Phase;
    case ProgramPart::Limiter:
        return PanelStage::Limiter;
    // Gain and Mode both fall through to the Gain stage.
    case ProgramPart::Gain:
    case ProgramPart::Mode:
        break;
    }
    return PanelStage::Gain;
}

void ChannelLink::SetLinked(PanelStage stage, bool linked)
{
    bool &slot = linked_[static_cast<std::size_t>(stage)];
    // Setting a flag to the value it already has emits nothing, so linkChanged handlers see only
    // real changes.
    if (slot == linked)
        return;
    slot = linked;
    emit linkChanged(stage, linked);
}

bool ChannelLink::anyLinked() const
{
    return std::any_of(linked_.begin(), linked_.end(), [](bool b) { return b; });
}

}  // namespace talvo

#include "moc_ChannelLink.cpp"
