/*
 * Turns the amplifier's state into the page's JSON, and the page's and API's requests into edits
 * of the desktop's models. View() copies the models and AppState into a RemoteView, and StateJson,
 * MemoryJson and CurveJson render it. Set and Edit run the same pipeline: parse (ValueText, then
 * ParseLiveChange), then Refusal, then gather and resolve the steps against liveProgram(); only
 * after all of that is anything sent. Mute presses the gain model's toggle. Recall and
 * RefreshMemory go through runMemory, whose memoryRunning_ flag View and Refusal read while a
 * transfer is pending or running. progress_ mirrors the link's progress signal.
 */
#include "remote/RemoteControl.h"

#include <algorithm>
#include <cmath>

#include <QJsonValue>
#include <QLocale>
#include <QTimer>

#include "devices/ConnectProcedure.h"
#include "editors/CrossoverModel.h"
#include "editors/CrossoverTable.h"
#include "editors/DelayModel.h"
#include "editors/EditorModels.h"
#include "editors/GainModel.h"
#include "editors/LimiterModel.h"
#include "editors/ModeController.h"
#include "link/Connection.h"
#include "link/Link.h"
#include "peq/PeqEditorModel.h"
#include "peq/PeqPlotLayout.h"
#include "state/AppState.h"
#include "testsignal/TestSignalController.h"

namespace talvo {

namespace {

// Any channel other than kLeftChannel, including an out-of-range one, is named "right".
const char *SideName(int channel)
{
    return channel == kLeftChannel ? "left" : "right";
}

// The clamp turns an out-of-range position into the table's first or last entry instead of reading
// past it: -3 reads entry 0, and kCrossoverCount + 5 reads entry kCrossoverCount - 1.
double TableHz(int position)
{
    return CrossoverTable()[static_cast<std::size_t>(std::clamp(position, 0, kCrossoverCount - 1))];
}

// Two decimals at most, so that 0.1 x 3 shows as 0.3 and not as its binary neighbour.
double Hundredths(double v)
{
    // std::round rounds halves away from zero. Example: 0.30000000000000004 × 100 =
    // 30.000000000000004, which rounds to 30, and 30 / 100 gives 0.3.
    return std::round(v * 100.0) / 100.0;
}

QJsonObject FilterJson(int slope, int position)
{
    // SlopeTypeText is only called for a slope in 0..kSlopeTypeCount-1; any other slope gets an
    // empty name. freq goes through TableHz, so even a bad position yields a table frequency.
    return {
        {"slope", slope},
        {"slopeName", slope >= 0 && slope < kSlopeTypeCount ? QString::fromLatin1(SlopeTypeText(slope)) : QString()},
        {"position", position},
        {"freq", TableHz(position)}};
}

QJsonObject ChannelJson(const RemoteChannelView &c)
{
    QJsonArray bands;
    // Each band is indexed in step with its flat flag. Gain and Q are rounded to hundredths; the
    // frequency is passed unrounded.
    for (std::size_t b = 0; b < c.bands.size(); ++b)
        bands.append(QJsonObject{{"freq", c.bands[b].freq},
                                 {"gain", Hundredths(c.bands[b].gain)},
                                 {"q", Hundredths(c.bands[b].q)},
                                 {"flat", c.flats[b]}});
    // Positions are scaled to display units: gain position 125 shows as 12.5, and delay position
    // 150 as 1.5. limitThresholdDb is the raw threshold minus 41, so 0 gives -41 and 64 gives 23.
    return {{"gain", c.gainPosition / 10.0},
            {"muted", c.muted},
            {"gainEnabled", c.gainEnabled},
            {"muteEnabled", c.muteEnabled},
            {"delay", c.delayPosition / 100.0},
            {"limiterOn", c.limiterOn},
            {"limitThreshold", c.limiter[0]},
            {"limitThresholdDb", c.limiter[0] - 41},
            {"hold", c.limiter[1]},
            {"attack", c.limiter[2]},
            {"decay", c.limiter[3]},
            {"phase", c.phaseInverted ? int(kPhaseInverted) : 0},
            {"highPass", FilterJson(c.highPassSlope, c.highPassPosition)},
            {"lowPass", FilterJson(c.lowPassSlope, c.lowPassPosition)},
            {"peq", bands},
            {"curve", RemoteControl::CurveJson(c.bands, c.flats)}};
}

// A JSON value as it would be written after KEY= on talvoctl set's command line.
std::optional<QString> ValueText(const QJsonValue &v)
{
    // Numbers take their shortest round-trip form, so 1.5 becomes "1.5" and 3 becomes "3".
    // Booleans become yes or no. Null, arrays and objects give nothing, and parse rejects that
    // key.
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (v.isString())
        return v.toString();
    if (v.isBool())
        return v.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    return std::nullopt;
}

// Only the four limiter stages reach this from editStep. Every other stage, Threshold included,
// maps to Threshold.
LimiterParameter ParameterOf(LiveStage stage)
{
    switch (stage) {
    case LiveStage::Hold:
        return LimiterParameter::Hold;
    case LiveStage::Attack:
        return LimiterParameter::Attack;
    case LiveStage::Decay:
        return LimiterParameter::Decay;
    default:
        return LimiterParameter::Threshold;
    }
}

}  // namespace

RemoteResult RemoteResult::Error(int status, const QString &message)
{
    // Every error body has this single key, which RemoteResult::ok() leaves to the status to tell
    // apart.
    return {status, QJsonObject{{"error", message}}};
}

// The link's percentage is kept in progress_ so that View reports it. Emitting changed lets pages
// redraw while a procedure reports progress.
RemoteControl::RemoteControl(const RemoteModels &models, QObject *parent) : QObject(parent), m_(models)
{
    connect(&m_.link, &Link::progressChanged, this, [this](int percent) {
        progress_ = percent;
        emit changed();
    });
}

RemoteView RemoteControl::View() const
{
    const AppState &s = m_.state;
    RemoteView v;
    // outFrame supplies the amplifier's address. Example: subAddressHigh 0x01 and subAddressLow
    // 0x02 combine to 0x0102, which is 258.
    v.online = s.link.linkActive == kYes;
    v.id = s.link.outFrame.address;
    v.subAddress = (s.link.outFrame.subAddressHigh << 8) | s.link.outFrame.subAddressLow;
    v.firmwareMajor = s.firmwareMajor;
    v.firmwareMinor = s.firmwareMinor;
    v.mode = static_cast<int>(s.mode);
    v.testMode = s.testMode;
    v.currentProgram = s.currentProgram;
    v.bridgeAvailable = s.bridgeAvailable;
    v.port = m_.portName ? m_.portName() : QString();
    v.progress = progress_;
    // The first running procedure wins, in the same order as Refusal. memoryRunning_ covers the
    // gap between runMemory's call and its deferred start, when the memory controller may not yet
    // report busy.
    if (m_.connect && m_.connect->IsConnecting())
        v.busy = QStringLiteral("connect");
    else if (m_.linkController && m_.linkController->IsDisconnecting())
        v.busy = QStringLiteral("disconnect");
    else if (m_.editors.modes().IsChangingMode())
        v.busy = QStringLiteral("mode change");
    else if (m_.tests && m_.tests->IsEntering())
        v.busy = QStringLiteral("test mode entry");
    else if (m_.memory.IsBusy() || memoryRunning_)
        v.busy = QStringLiteral("memory transfer");
    v.reason = Refusal().value_or(QString());

    for (int ch : {kLeftChannel, kRightChannel}) {
        RemoteChannelView &c = v.channels[static_cast<std::size_t>(ch)];
        const GainModel &g = m_.editors.gain(ch);
        c.gainPosition = g.position();
        c.muted = g.muted();
        c.gainEnabled = g.sliderEnabled();
        // The mute button counts as enabled only while no test mode runs.
        c.muteEnabled = s.testMode == kTestModeNone;
        c.delayPosition = m_.editors.delay(ch).position();
        const LimiterModel &lim = m_.editors.limiter(ch);
        c.limiterOn = !lim.limiterOff();
        for (LimiterParameter p : kLimiterParameters)
            c.limiter[static_cast<std::size_t>(p)] = lim.value(p);
        c.phaseInverted = m_.editors.modes().phaseInverted(ch);
        const CrossoverModel &x = m_.editors.crossover(ch);
        c.highPassSlope = x.filter(XoverFilter::HighPass).slope;
        c.highPassPosition = x.filter(XoverFilter::HighPass).position;
        c.lowPassSlope = x.filter(XoverFilter::LowPass).slope;
        c.lowPassPosition = x.filter(XoverFilter::LowPass).position;
        // The open PEQ window edits its own copy of its channel's bands.
        const bool inWindow = m_.peq.isShown() && m_.peq.channel() == ch;
        // The flats always come from the state's per-channel arrays, even while the window's
        // working copy supplies the bands.
        c.bands = inWindow ? s.peq.workingBands : (ch == kLeftChannel ? s.peq.leftBands : s.peq.rightBands);
        c.flats = ch == kLeftChannel ? s.peq.flatLeft : s.peq.flatRight;
    }
    // Slots are numbered 1..kMemorySlotCount and stored at n-1. Names are trimmed, so two names
    // differing only in surrounding whitespace compare equal in RemoteView.
    for (int n = 1; n <= kMemorySlotCount; ++n) {
        const SlotState &slot = m_.memory.slotState(n);
        v.memorySlots[static_cast<std::size_t>(n - 1)] = {slot.answered, slot.inUse, slot.name.trimmed()};
    }
    return v;
}

std::optional<QString> RemoteControl::Refusal() const
{
    const AppState &s = m_.state;
    // A running procedure is reported ahead of OFFLINE, so a disconnect in progress reads as busy
    // even once the link is down.
    QString busy;
    if (m_.connect && m_.connect->IsConnecting())
        busy = QStringLiteral("a connect");
    else if (m_.linkController && m_.linkController->IsDisconnecting())
        busy = QStringLiteral("a disconnect");
    else if (m_.editors.modes().IsChangingMode())
        busy = QStringLiteral("a mode change");
    else if (m_.tests && m_.tests->IsEntering())
        busy = QStringLiteral("the entry into a test mode");
    else if (m_.memory.IsBusy() || memoryRunning_)
        busy = QStringLiteral("a memory transfer");
    if (!busy.isEmpty())
        return QStringLiteral("busy: %1 is running; the controls are held until it ends").arg(busy);
    // A lost port is told apart from never having connected, and Loss() supplies the details.
    if (s.link.linkActive != kYes) {
        if (m_.link.PortLost())
            return QStringLiteral("OFFLINE: the port was lost (%1)").arg(m_.link.Loss().describe());
        return QStringLiteral("OFFLINE: no amplifier is connected");
    }
    // Only the sine and noise tests refuse here. Any other non-zero test mode leaves changes
    // allowed.
    if (s.testMode == kTestModeSine || s.testMode == kTestModeNoise)
        return QStringLiteral("the %1 test holds the controls until a mode is chosen on the desktop")
            .arg(s.testMode == kTestModeSine ? QStringLiteral("sine") : QStringLiteral("noise"));
    return std::nullopt;
}

QJsonArray RemoteControl::CurveJson(const PeqBands &bands, const PeqFlats &flats)
{
    // The rows the desktop's plot draws, back in dB: 0 dB at the curve's zero row, 50 rows to
    // 12 dB.
    const PeqCurve rows = CurveRows(bands, flats);
    QJsonArray curve;
    // Each row is 12/50 = 0.24 dB. A row 10 above the zero row (row = zero - 10) gives 2.4 dB;
    // rows below it give negative values.
    for (int row : rows)
        curve.append(Hundredths((kPeqCurveZeroRow - row) * 12.0 / 50.0));
    return curve;
}

QJsonObject RemoteControl::MemoryJson(const RemoteView &view)
{
    QJsonArray list;
    bool refreshed = false;
    for (int n = 1; n <= kMemorySlotCount; ++n) {
        const RemoteSlotView &s = view.memorySlots[static_cast<std::size_t>(n - 1)];
        // refreshed is true as soon as any slot has answered, and false while no slot has.
        refreshed = refreshed || s.answered;
        list.append(QJsonObject{{"slot", n}, {"answered", s.answered}, {"inUse", s.inUse}, {"name", s.name}});
    }
    return {{"refreshed", refreshed}, {"current", view.currentProgram}, {"slots", list}};
}

QJsonObject RemoteControl::StateJson(const RemoteView &v)
{
    // firmware is written as "major.minor", so 1 and 0 give "1.0".
    QJsonObject link{{"online", v.online},
                     {"status", QString::fromLatin1(v.online ? kOnlineText : kOfflineText)},
                     {"id", v.id},
                     {"sub", v.subAddress},
                     {"firmware", QStringLiteral("%1.%2").arg(v.firmwareMajor).arg(v.firmwareMinor)},
                     {"mode", QString::fromLatin1(LiveModeName(static_cast<Mode>(v.mode)))},
                     {"program", v.currentProgram},
                     {"bridge", v.bridgeAvailable},
                     {"port", v.port}};
    // Test modes other than sine and noise are reported as an empty test.
    const QString test = v.testMode == kTestModeSine    ? QStringLiteral("sine")
                         : v.testMode == kTestModeNoise ? QStringLiteral("noise")
                                                        : QString();
    return {{"link", link},
            {"busy", v.busy},
            {"reason", v.reason},
            {"test", test},
            {"progress", v.progress},
            {"channels", QJsonObject{{"left", ChannelJson(v.channels[0])}, {"right", ChannelJson(v.channels[1])}}},
            {"memory", MemoryJson(v)}};
}

std::optional<int> RemoteControl::SlotOf(const QJsonValue &v)
{
    // Only a JSON number is accepted; the string "3" gives nothing.
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // A fraction or an out-of-range value gives nothing: 2.5 is rejected, 0 is rejected, and 3.0
    // gives 3.
    if (d != std::floor(d) || d < 1 || d > kMemorySlotCount)
        return std::nullopt;
    return static_cast<int>(d);
}

QJsonObject RemoteControl::Tables()
{
    QJsonArray crossover;
    for (double hz : CrossoverTable())
        crossover.append(hz);
    QJsonArray slopes;
    for (int i = 0; i < kSlopeTypeCount; ++i)
        slopes.append(QString::fromLatin1(SlopeTypeText(i)));
    QJsonArray grid;
    for (double hz : PeqFrequencyTable())
        grid.append(hz);
    // The ranges are in the same display units ChannelJson uses: gain slider bounds are divided by
    // 10 and delay by 100.
    const auto range = [](double min, double max, double step) {
        return QJsonObject{{"min", min}, {"max", max}, {"step", step}};
    };
    return {{"crossover", crossover},
            {"slopes", slopes},
            {"peqGrid", grid},
            {"highPass", QJsonObject{{"lowest", kHighPassLowest}, {"highest", kHighPassHighest}}},
            {"lowPass", QJsonObject{{"lowest", kLowPassLowest}, {"highest", kLowPassHighest}}},
            {"gain", range(kGainSliderMin / 10.0, kGainSliderMax / 10.0, 0.1)},
            {"delay", range(0, kDelaySliderMax / 100.0, 0.01)},
            {"limitThreshold", range(0, 64, 1)},
            {"hold", range(0, 100, 1)},
            {"attack", range(10, 1000, 1)},
            {"decay", range(10, 1000, 1)},
            {"peqGain", range(kPeqMinGain, kPeqMaxGain, 0.1)},
            {"peqQ", range(kPeqMinQ, kPeqMaxQ, 0.1)},
            {"curveZeroRow", kPeqCurveZeroRow},
            {"memorySlots", kMemorySlotCount}};
}

// Filters are rebuilt as slope plus table frequency from their positions. The bands are the ones
// View picks, so an open PEQ window's working copy counts for its channel.
Program RemoteControl::liveProgram() const
{
    // What resolving and the crossover check look at: the filters and bands as the models
    // hold them now.
    const RemoteView v = View();
    Program p{};
    for (int ch : {kLeftChannel, kRightChannel}) {
        const RemoteChannelView &c = v.channels[static_cast<std::size_t>(ch)];
        ChannelSettings &s = ch == kLeftChannel ? p.left : p.right;
        s.highPass = {c.highPassSlope, TableHz(c.highPassPosition)};
        s.lowPass = {c.lowPassSlope, TableHz(c.lowPassPosition)};
        s.peq = c.bands;
        s.flat = c.flats;
    }
    return p;
}

std::optional<std::vector<LiveChange>> RemoteControl::parse(const QJsonObject &values, QString &problem) const
{
    // An empty object is refused outright, so Set and Edit never run with no change.
    if (values.isEmpty()) {
        problem = QStringLiteral("nothing to set: give at least one key and value");
        return std::nullopt;
    }
    std::vector<LiveChange> changes;
    // QJsonObject iterates its keys in sorted order, so the changes follow key order and not the
    // request's order. The first bad key ends the whole parse.
    for (auto it = values.begin(); it != values.end(); ++it) {
        // "mode" is refused before its value is looked at, whatever type that value has.
        if (it.key() == QLatin1String("mode")) {
            problem = QStringLiteral(
                "'mode' is not a channel value: the mode is changed on the desktop or with talvoctl set");
            return std::nullopt;
        }
        const std::optional<QString> text = ValueText(it.value());
        if (!text) {
            problem = QStringLiteral("'%1': the value is a number or a text").arg(it.key());
            return std::nullopt;
        }
        // ParseLiveChange writes its own problem text on failure.
        std::optional<LiveChange> change = ParseLiveChange(it.key(), *text, problem);
        if (!change)
            return std::nullopt;
        changes.push_back(*change);
    }
    return changes;
}

RemoteResult RemoteControl::Set(const QJsonObject &values)
{
    QString problem;
    // The checks run in order: parse (400), then Refusal (409). A malformed request therefore gets
    // 400 even while offline.
    const std::optional<std::vector<LiveChange>> changes = parse(values, problem);
    if (!changes)
        return RemoteResult::Error(400, problem);
    if (const std::optional<QString> refused = Refusal())
        return RemoteResult::Error(409, *refused);
    std::vector<LiveStep> steps = GatherLiveSteps(*changes);
    const Program running = liveProgram();
    // The crossover conflict is checked against the running program first, and resolution runs
    // only if there is none. Either error returns 400 before any step is sent.
    std::optional<QString> wrong = LiveCrossoverConflict(steps, &running);
    if (!wrong)
        wrong = ResolveLiveSteps(steps, running);
    if (wrong)
        return RemoteResult::Error(400, *wrong);
    QJsonArray sent;
    // Each step goes out through its editor, and the text it shows is returned per key.
    for (const LiveStep &step : steps) {
        const QString shown = SendLiveStep(m_.editors, m_.peq, step);
        sent.append(QJsonObject{{"key", step.name()}, {"shown", shown}});
    }
    emit changed();
    return {200, QJsonObject{{"sent", sent}}};
}

RemoteResult RemoteControl::Edit(const QJsonObject &values, RemoteEdit how)
{
    QString problem;
    const std::optional<std::vector<LiveChange>> changes = parse(values, problem);
    if (!changes)
        return RemoteResult::Error(400, problem);
    if (const std::optional<QString> refused = Refusal())
        return RemoteResult::Error(409, *refused);
    std::vector<LiveStep> steps = GatherLiveSteps(*changes);
    // A slider moves exactly one thing. Several keys must gather into one step, for example the
    // parts of a single band.
    if (steps.size() != 1)
        return RemoteResult::Error(400, QStringLiteral("one value, filter or band at a time"));
    LiveStep &step = steps.front();
    // Special keys, phase, and a band step that changes only its flat flag (no freq, gain or q)
    // are switches, not sliders.
    if (step.first.special || step.first.stage == LiveStage::Phase ||
        (step.first.stage == LiveStage::Band && step.first.part == LivePart::Flat && !step.freq && !step.gain &&
         !step.q))
        return RemoteResult::Error(400, QStringLiteral("'%1' is no slider: set it instead").arg(step.first.key));
    // Crossover limits are not checked against LiveCrossoverConflict here. editStep clamps the
    // filter position instead.
    if (const std::optional<QString> wrong = ResolveLiveSteps(steps, liveProgram()))
        return RemoteResult::Error(400, *wrong);
    RemoteResult result = editStep(step, how);
    emit changed();
    return result;
}

RemoteResult RemoteControl::editStep(const LiveStep &step, RemoteEdit how)
{
    const LiveChange &c = step.first;
    const bool finish = how == RemoteEdit::Finish;
    const QString side = QString::fromLatin1(SideName(c.channel));
    switch (c.stage) {
    case LiveStage::Gain: {
        GainModel &g = m_.editors.gain(c.channel);
        // The window's slider is disabled while the channel is muted: a gain would unmute it.
        if (!g.sliderEnabled())
            return RemoteResult::Error(409, QStringLiteral("the %1 gain is muted: unmute it first").arg(side));
        if (finish)
            g.FinishedElsewhere(c.value);
        else
            g.MovedElsewhere(c.value);
        return {200, QJsonObject{{"shown", g.valueText()}}};
    }
    case LiveStage::Delay: {
        DelayModel &d = m_.editors.delay(c.channel);
        // The position always moves. On Finish, the release and then the finish are signalled in
        // that order, as a slider that is let go.
        d.PositionChanged(c.value);
        if (finish) {
            d.SliderReleased();
            d.PositionChangeFinished();
        }
        return {200, QJsonObject{{"shown", d.valueText()}}};
    }
    case LiveStage::Threshold:
    case LiveStage::Hold:
    case LiveStage::Attack:
    case LiveStage::Decay: {
        LimiterModel &lim = m_.editors.limiter(c.channel);
        const LimiterParameter p = ParameterOf(c.stage);
        // Only the threshold depends on the limiter being on; hold, attack and decay are edited
        // regardless.
        if (p == LimiterParameter::Threshold && !lim.thresholdEnabled())
            return RemoteResult::Error(409, QStringLiteral("the %1 limiter is off: switch it on first").arg(side));
        if (finish)
            lim.FinishedElsewhere(p, c.value);
        else
            lim.MovedElsewhere(p, c.value);
        return {200, QJsonObject{{"shown", lim.valueText(p)}}};
    }
    case LiveStage::Filter: {
        CrossoverModel &x = m_.editors.crossover(c.channel);
        // As the window's scroll bars: the high-pass never above the low-pass corner.
        int position = step.resolvedPosition;
        // Example: a high-pass asked for position 30 while the low-pass sits at 20 becomes 20. A
        // low-pass asked for 5 while the high-pass is at 12 becomes 12.
        if (c.filter == XoverFilter::HighPass)
            position = std::min(position, x.filter(XoverFilter::LowPass).position);
        else
            position = std::max(position, x.filter(XoverFilter::HighPass).position);
        if (finish)
            x.CommitFilter(c.filter, step.resolvedSlope, position);
        else
            x.EditFilter(c.filter, step.resolvedSlope, position);
        return {200, QJsonObject{{"shown", x.filter(c.filter).text}}};
    }
    case LiveStage::Band:
        // The band edit goes through the PEQ editor model, with finish selecting move or commit.
        // The reply shows the resolved frequency.
        m_.peq.EditBand(c.channel, c.band, step.resolvedBand, step.resolvedFlat, finish);
        return {200, QJsonObject{{"shown", PeqFrequencyText(step.resolvedBand.freq)}}};
    // Phase and Mode fall through to the 400 below, since they have no slider path.
    case LiveStage::Phase:
    case LiveStage::Mode:
        break;
    }
    return RemoteResult::Error(400, QStringLiteral("'%1' is no slider: set it instead").arg(c.key));
}

RemoteResult RemoteControl::Mute(const QString &channel, bool muted)
{
    // "both" yields left and then right. Any other string returns 400 before Refusal is checked.
    std::vector<int> channels;
    if (channel == QLatin1String("left") || channel == QLatin1String("both"))
        channels.push_back(kLeftChannel);
    if (channel == QLatin1String("right") || channel == QLatin1String("both"))
        channels.push_back(kRightChannel);
    if (channels.empty())
        return RemoteResult::Error(400, QStringLiteral("the channel is left, right or both"));
    if (const std::optional<QString> refused = Refusal())
        return RemoteResult::Error(409, *refused);
    QJsonObject shown;
    for (int ch : channels) {
        GainModel &g = m_.editors.gain(ch);
        // MUTE toggles, as the window's button does; pressed only when it changes something.
        if (g.muted() != muted)
            g.MuteClicked();
        // Each side reports "muted", or its gain text once unmuted.
        shown.insert(QLatin1String(SideName(ch)), g.muted() ? QStringLiteral("muted") : g.valueText());
    }
    emit changed();
    return {200, shown};
}

void RemoteControl::runMemory(const std::function<MemoryOutcome()> &run,
                              const std::function<void(const RemoteResult &)> &done,
                              const std::function<RemoteResult()> &answer)
{
    // A refusal is answered through done at once, before anything is deferred.
    if (const std::optional<QString> refused = Refusal()) {
        done(RemoteResult::Error(409, *refused));
        return;
    }
    // The flag is set and announced before the deferral, so View shows a memory transfer and
    // Refusal turns other changes away with 409 from this moment on.
    memoryRunning_ = true;
    emit changed();
    // Started from the event loop, not from inside the request that asked for it: a transfer
    // waits with the loop running, and other requests are served meanwhile.
    QTimer::singleShot(0, this, [this, run, done, answer] {
        // The window's prompts are copied and overridden. Every question is answered yes, the last
        // message told is kept, and a name dialog reports nameAccepted = 0.
        MemoryPrompts prompts = m_.memoryPrompts;
        QString told;
        // The request is the operator's answer; what goes wrong goes back to the caller.
        prompts.ask = [](const QString &, const QString &, bool) { return true; };
        // told is captured by reference, which holds because run() completes inside this lambda.
        prompts.tell = [&told](const QString &, const QString &text, bool) { told = text; };
        prompts.askName = [](ProgramNameState &dialog) { dialog.nameAccepted = 0; };
        m_.memory.SetPrompts(prompts);
        const MemoryOutcome outcome = run();
        // The window's prompts are restored, and the flag cleared, whatever the outcome.
        m_.memory.SetPrompts(m_.memoryPrompts);
        memoryRunning_ = false;
        emit changed();
        if (!outcome.ok) {
            // The message is chosen in order: the outcome's own message, else the last one told,
            // else a fixed text. The status is 502.
            const QString message = outcome.message.isEmpty() ? told : outcome.message;
            done(RemoteResult::Error(502, message.isEmpty() ? QStringLiteral("the transfer failed") : message));
            return;
        }
        done(answer());
    });
}

void RemoteControl::Recall(int slot, const std::function<void(const RemoteResult &)> &done)
{
    // An out-of-range slot is answered 400 at once, without refusal checks or a transfer.
    if (slot < 1 || slot > kMemorySlotCount) {
        done(RemoteResult::Error(400, QStringLiteral("the slot is a whole number 1..%1").arg(kMemorySlotCount)));
        return;
    }
    runMemory([this, slot] { return m_.memory.Upload(slot); }, done,
              [this, slot]() -> RemoteResult {
                  // This check runs after the upload: a slot the controller reports as not in use
                  // gets 409 even though the transfer succeeded.
                  if (!m_.memory.slotState(slot).inUse)
                      return RemoteResult::Error(
                          409, QStringLiteral("slot %1 holds no program; nothing was recalled").arg(slot));
                  return {200, QJsonObject{{"recalled", slot}}};
              });
}

void RemoteControl::RefreshMemory(const std::function<void(const RemoteResult &)> &done)
{
    // The answer is built from a fresh View after the refresh, so it matches GET memory.
    runMemory([this] { return m_.memory.Refresh(); }, done, [this] { return RemoteResult{200, MemoryJson(View())}; });
}

}  // namespace talvo

#include "moc_RemoteControl.cpp"
