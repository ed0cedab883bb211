/*
 * Reads a measured-EQ file and checks that every chosen channel gets at least one peaking filter,
 * so no band changes when a channel would get none. It then plans each channel's bands from its
 * current ones and hands them to the PEQ editor. The outcome keeps the path, any error, each
 * channel's plan and whether the amplifier link was up.
 */
#include "peq/EqImport.h"

#include "peq/PeqEditorModel.h"
#include "state/AppState.h"
#include "state/ProgramApply.h"

namespace talvo {

QString EqChannelName(int channel)
{
    return channel == kLeftChannel ? QStringLiteral("LEFT") : QStringLiteral("RIGHT");
}

EqImportOutcome ImportMeasuredEq(const QString &path, EqChannels which, AppState &state, PeqEditorModel &peq)
{
    EqImportOutcome outcome;
    outcome.path = path;
    const MeasuredEqRead read = ReadMeasuredEqFile(path);
    if (!read.ok()) {
        outcome.error = read.error;
        return outcome;
    }
    std::vector<int> channels;
    // Left gives only the left channel, Right only the right, and any other choice gives both,
    // left first.
    if (which != EqChannels::Right)
        channels.push_back(kLeftChannel);
    if (which != EqChannels::Left)
        channels.push_back(kRightChannel);
    // A channel the file's Channel lines give nothing to is refused before any band changes.
    for (int channel : channels) {
        if (const QString nothing = NothingForChannel(*read.eq, channel); !nothing.isEmpty()) {
            outcome.error = QStringLiteral("%1: %2").arg(path, nothing);
            return outcome;
        }
    }
    // This only records whether sending is enabled and the link is active when the import runs.
    // The window's heading is worded from it.
    outcome.sent = state.link.sendEnabled.load() == 1 && state.link.linkActive == kYes;
    for (int channel : channels) {
        const PeqBands &current = channel == kLeftChannel ? state.peq.leftBands : state.peq.rightBands;
        EqChannelImport import{channel, PlanEqImport(*read.eq, current, channel)};
        peq.ImportBands(channel, import.plan.bands, import.plan.flats);
        outcome.channels.push_back(std::move(import));
    }
    return outcome;
}

}  // namespace talvo
