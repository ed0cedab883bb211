/*
 * Turns the editors' state into the short texts and equalizer curves that the signal-flow panel
 * shows. The free functions format single values; PanelValues listens to every stage model of both
 * channels, the PEQ editor, program application and phase changes. On any of these signals Refresh
 * recomputes every stage text and both curves, compares them with its cached texts_ and curves_,
 * and emits valueChanged or curveChanged only for what differs. A stage's text depends only on its
 * model, so the order of the signals does not matter.
 */
#include "shell/PanelValues.h"

#include <algorithm>

#include "editors/CrossoverModel.h"
#include "editors/CrossoverTable.h"
#include "editors/DelayModel.h"
#include "editors/EditorModels.h"
#include "editors/FrequencyText.h"
#include "editors/GainModel.h"
#include "editors/LimiterModel.h"
#include "editors/ModeController.h"
#include "peq/PeqEditorModel.h"
#include "state/AppState.h"
#include "state/ProgramApply.h"

namespace talvo {

namespace {

// Every fourth column of the curve: enough for a block a few dozen pixels wide.
constexpr int kCurveStride = 4;
// The curve's row of 0 dB and its rows per 12 dB.
constexpr double kCurveZeroRow = 76.0;
// y = (76 - row) / 50: row 76 gives 0, row 26 gives 1.0 (12 dB), row 126 gives -1.0.
constexpr double kCurveRowsPer12Db = 50.0;

// An out-of-range position shows the table's nearest end, so -3 shows the first entry and a
// position past the end shows the last.
QString TableText(int position)
{
    const auto &table = CrossoverTable();
    return FormatFrequency(table[static_cast<std::size_t>(std::clamp(position, 0, kCrossoverCount - 1))]);
}

}  // namespace

QString GainValueText(int position, bool muted)
{
    return muted ? QStringLiteral("MUTED") : GainText(position);
}

QString CrossoverValueText(int highPassPosition, int lowPassPosition)
{
    // The high-pass over the low-pass: the band the channel passes, low to high.
    return TableText(highPassPosition) + QLatin1Char('\n') + TableText(lowPassPosition);
}

QString DelayValueText(int position)
{
    return DelayText(position, DelayUnit::Millisecond);
}

QString LimiterValueText(bool off, int threshold)
{
    return off ? QStringLiteral("OFF") : LimiterText(LimiterParameter::Threshold, threshold);
}

// x is the column scaled to 0..1 over kPeqCurvePoints - 1 columns.
QList<QPointF> PeqValueCurve(const PeqBands &bands, const PeqFlats &flats)
{
    const PeqCurve rows = CurveRows(bands, flats);
    QList<QPointF> points;
    points.reserve(kPeqCurvePoints / kCurveStride + 2);
    for (int column = 0; column < kPeqCurvePoints; column += kCurveStride)
        points << QPointF(double(column) / (kPeqCurvePoints - 1),
                          (kCurveZeroRow - rows[static_cast<std::size_t>(column)]) / kCurveRowsPer12Db);
    // With a stride of 4, the last sampled column is kPeqCurvePoints - 1 only when that number is
    // a multiple of 4. Otherwise a point built from the last row is added so the curve reaches the
    // right edge.
    if (points.last().x() < 1.0)
        points << QPointF(1.0, (kCurveZeroRow - rows.back()) / kCurveRowsPer12Db);
    return points;
}

PanelValues::PanelValues(AppState &state, EditorModels &models, PeqEditorModel &peq, ProgramApplier &applier,
                         QObject *parent)
    : QObject(parent), state_(state), models_(models), peq_(peq)
{
    // Any change of any stage reads every value again: a handful of numbers, and no change is
    // then missed whichever way it came (a window, a program applied, the room remote).
    for (int ch : {kLeftChannel, kRightChannel}) {
        connect(&models.gain(ch), &GainModel::positionChanged, this, &PanelValues::Refresh);
        connect(&models.gain(ch), &GainModel::controlsChanged, this, &PanelValues::Refresh);
        connect(&models.delay(ch), &DelayModel::positionChanged, this, &PanelValues::Refresh);
        connect(&models.limiter(ch), &LimiterModel::valueChanged, this, &PanelValues::Refresh);
        connect(&models.limiter(ch), &LimiterModel::controlsChanged, this, &PanelValues::Refresh);
        connect(&models.crossover(ch), &CrossoverModel::controlsChanged, this, &PanelValues::Refresh);
    }
    connect(&peq, &PeqEditorModel::controlsChanged, this, &PanelValues::Refresh);
    connect(&peq, &PeqEditorModel::plotChanged, this, &PanelValues::Refresh);
    connect(&peq, &PeqEditorModel::bandsStored, this, &PanelValues::Refresh);
    connect(&applier, &ProgramApplier::programApplied, this, &PanelValues::Refresh);
    connect(&models.modes(), &ModeController::phaseChanged, this, &PanelValues::Refresh);
    // Fills the caches once so that later calls emit only real changes.
    Refresh();
}

// While the PEQ editor is shown on this channel, its working bands are used, so the panel follows
// unsaved edits. Otherwise the channel's stored bands are used.
PeqBands PanelValues::bands(int channel) const
{
    const PeqState &peq = state_.peq;
    if (peq_.isShown() && peq_.channel() == channel)
        return peq.workingBands;
    return channel == kLeftChannel ? peq.leftBands : peq.rightBands;
}

PeqFlats PanelValues::flats(int channel) const
{
    return channel == kLeftChannel ? state_.peq.flatLeft : state_.peq.flatRight;
}

// The PEQ stage has no text, only the curve from curve(), so it falls through to an empty string.
QString PanelValues::text(int channel, PanelStage stage) const
{
    switch (stage) {
    case PanelStage::Gain: {
        const GainModel &g = models_.gain(channel);
        return GainValueText(g.position(), g.muted());
    }
    case PanelStage::Crossover: {
        const CrossoverModel &x = models_.crossover(channel);
        return CrossoverValueText(x.filter(XoverFilter::HighPass).position, x.filter(XoverFilter::LowPass).position);
    }
    case PanelStage::Delay:
        return DelayValueText(models_.delay(channel).position());
    case PanelStage::Limiter: {
        const LimiterModel &l = models_.limiter(channel);
        return LimiterValueText(l.limiterOff(), l.value(LimiterParameter::Threshold));
    }
    case PanelStage::Phase:
        // Phase is shown only as 0 or 180 degrees.
        return models_.modes().phaseInverted(channel) ? QStringLiteral("180") : QStringLiteral("0");
    case PanelStage::Peq:
        break;
    }
    return QString();
}

QList<QPointF> PanelValues::curve(int channel) const
{
    return PeqValueCurve(bands(channel), flats(channel));
}

void PanelValues::Refresh()
{
    for (int ch : {kLeftChannel, kRightChannel}) {
        const auto side = static_cast<std::size_t>(ch);
        // Stages are walked by their enum order up to kPanelStageCount, and that order also
        // indexes the inner cache arrays.
        for (int s = 0; s < kPanelStageCount; ++s) {
            const auto stage = static_cast<PanelStage>(s);
            if (stage == PanelStage::Peq)
                continue;
            QString now = text(ch, stage);
            if (now == texts_[side][static_cast<std::size_t>(s)])
                continue;
            texts_[side][static_cast<std::size_t>(s)] = now;
            emit valueChanged(ch, stage, now);
        }
        // The whole point list is compared, so a curve is sent again only when some point moved.
        QList<QPointF> points = curve(ch);
        if (points != curves_[side]) {
            curves_[side] = points;
            emit curveChanged(ch, points);
        }
    }
}

}  // namespace talvo

#include "moc_PanelValues.cpp"
