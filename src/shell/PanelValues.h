#pragma once
// What each block of the signal-flow panel shows under its caption, free of widgets: the gain
// ("-12.5dB" or "MUTED"), the equaliser's three bands as a small response curve, the
// crossover's two frequencies (high-pass over low-pass), the delay, and the limiter's threshold ("-6dB" or "OFF"). The
// values follow the editor models (and so the editors, the room remote, talvoctl and every
// program applied); the panel listens to valueChanged and curveChanged.

#include <array>

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

#include "peq/PeqResponse.h"

namespace talvo {

struct AppState;
class EditorModels;
class PeqEditorModel;
class ProgramApplier;

// The stages in chain order, as the panel orders its blocks.
enum class PanelStage { Gain = 0, Peq = 1, Crossover = 2, Delay = 3, Phase = 4, Limiter = 5 };
inline constexpr int kPanelStageCount = 6;

// The texts, one per stage.
QString GainValueText(int position, bool muted);
QString CrossoverValueText(int highPassPosition, int lowPassPosition);
QString DelayValueText(int position);
QString LimiterValueText(bool off, int threshold);
// The response of the three bands as the panel draws it: x 0..1 across the frequency grid,
// y = dB / 12 (+1 at +12 dB).
QList<QPointF> PeqValueCurve(const PeqBands &bands, const PeqFlats &flats);

class PanelValues : public QObject {
    Q_OBJECT
public:
    PanelValues(AppState &state, EditorModels &models, PeqEditorModel &peq, ProgramApplier &applier,
                QObject *parent = nullptr);

    // What the blocks of a channel (kLeftChannel / kRightChannel) show now.
    QString text(int channel, PanelStage stage) const;
    QList<QPointF> curve(int channel) const;
    // The equaliser bands a channel has now: the open editor's working copy for the channel it
    // shows, otherwise the channel's own table.
    PeqBands bands(int channel) const;
    PeqFlats flats(int channel) const;

    // Reads every value again and reports those that changed.
    void Refresh();

signals:
    void valueChanged(int channel, talvo::PanelStage stage, const QString &text);
    void curveChanged(int channel, const QList<QPointF> &points);

private:
    AppState &state_;
    EditorModels &models_;
    PeqEditorModel &peq_;
    std::array<std::array<QString, kPanelStageCount>, 2> texts_;
    std::array<QList<QPointF>, 2> curves_;
};

}  // namespace talvo
