/*
 * Widget-free model of the PEQ window. It edits a working copy of one channel's bands held in
 * AppState and mirrors them into slider positions, row texts and a drawn curve. Open loads the
 * copy and Closed writes it back into the channel's table, so every edit inside the window must
 * reach workingBands. Each input handler changes the band and then calls Refresh, which rebuilds
 * the controls and the curve and may send the selected band through the one shared outFrame and
 * Link::SendCommand. The headless entry points (CommitBand, EditBand, ImportBands) write the
 * channel tables directly and copy into the working set only while that channel is shown.
 */
#include "peq/PeqEditorModel.h"

#include <algorithm>
#include <cmath>

#include "editors/EditorTimer.h"
#include "editors/FrequencyText.h"
#include "editors/SliderValue.h"
#include "link/Link.h"
#include "programs/ProgramRecord.h"
#include "state/AppState.h"
#include "state/ProgramApply.h"

namespace talvo {

namespace {

constexpr int kRightChannelFlag = 100;  // peqChannel of the right channel
constexpr int kRightOffset = 96;        // a right-channel command is the left one + 96
constexpr std::uint8_t kResetCommandLeft = 6;
// Lower frequency limit for a sent band frame, and what a NaN frequency is sent as.
constexpr double kLowestSendFreq = 19.0;
constexpr double kTypedLow = 10.0;  // typed below this: the lowest grid frequency
// A dragged marker moves on the plot's own scales: one column of the frequency grid and
// 12 / 50 dB per pixel, as GainToRow draws it.
constexpr double kDragDbPerRow = 12.0 / 50.0;
// Strict: a marker at column 100, row 50 is picked from (103, 47) but not from (104, 50).
constexpr int kPickDistance = 4;  // |dx| < 4 and |dy| < 4 picks a marker
constexpr int kEventPasses = 3;   // a send lets pending events through this often

bool IsBand(int band)
{
    // Guards every Slot() index; selectedBand_ values 5 and 10 (the press markers) fail it.
    return band >= 1 && band <= kPeqBandCount;
}
std::size_t Slot(int band)
{
    // Band 1 maps to index 0; no range check, so callers test IsBand first or loop over
    // 1..kPeqBandCount.
    return static_cast<std::size_t>(band - 1);
}

void LetEventsThrough(int times)
{
    // Timers can fire in here and re-enter the model, which is why Refresh keeps plotReady_.
    for (int i = 0; i < times; ++i)
        Link::ProcessMessages();
}

}  // namespace

const PeqBands &PeqResetBands()
{
    // Built once on first call; the returned reference stays valid for the program's life.
    static const PeqBands bands = kDefaultBands;
    return bands;
}

std::uint8_t PeqBandCommand(int channel, int band)
{
    // Band 2 on the right: 5 * 2 + 96 = 106; band 3 on the left: 15. Any channel other than
    // kLeftChannel counts as right.
    return static_cast<std::uint8_t>(5 * band + (channel == kLeftChannel ? 0 : kRightOffset));
}

std::uint8_t PeqResetCommand(int channel)
{
    return static_cast<std::uint8_t>(kResetCommandLeft + (channel == kLeftChannel ? 0 : kRightOffset));
}

std::array<std::uint8_t, 8> PeqBandBytes(const PeqBand &band)
{
    // Clamps a copy, so the caller's band keeps its value: 15 Hz goes out as 19 Hz and +13.5 dB as
    // +12 dB.
    PeqBand sent = band;
    // NaN cannot come from the editor's controls; should one arrive it travels as the limit.
    sent.freq = std::isnan(sent.freq) ? kLowestSendFreq : std::clamp(sent.freq, kLowestSendFreq, kPeqMaxFreq);
    sent.gain = std::isnan(sent.gain) ? 0.0 : std::clamp(sent.gain, kPeqMinGain, kPeqMaxGain);
    sent.q = std::isnan(sent.q) ? kPeqMinQ : std::clamp(sent.q, kPeqMinQ, kPeqMaxQ);
    return EncodeBand(sent, false);
}

std::array<std::uint8_t, 8> PeqFlatBytes(const PeqBand &band)
{
    // No clamping here, unlike PeqBandBytes: frequency and Q go out as encoded from the band.
    std::array<std::uint8_t, 8> bytes = EncodeBand(band, false);
    bytes[3] = bytes[4] = bytes[5] = 0;
    return bytes;
}

int PeqSliderPosition(PeqSlider slider, const PeqBand &band)
{
    switch (slider) {
    case PeqSlider::Freq:
        return FreqToColumn(band.freq);
    case PeqSlider::Gain:
        // -3.5 dB gives -35 + 120 = 85; Q 3.0 gives 30 on the Q slider.
        return SliderPosition(band.gain * 10.0 + kPeqGainSliderZero, 0, kPeqGainSliderMax);
    case PeqSlider::Q:
        return SliderPosition(band.q * 10.0, 0, kPeqQSliderMax);
    }
    // Reached only for a value outside the three enumerators.
    return 0;
}

void WritePeqSlider(PeqSlider slider, double position, PeqBand &band)
{
    switch (slider) {
    case PeqSlider::Freq:
        // The rounded position indexes the frequency table directly, so positions run
        // 0..kPeqFreqSliderMax.
        band.freq = PeqFrequencyTable()[static_cast<std::size_t>(SliderPosition(position, 0, kPeqFreqSliderMax))];
        break;
    case PeqSlider::Gain:
        // Position 85 gives (85 - 120) / 10 = -3.5 dB.
        band.gain = (SliderPosition(position, 0, kPeqGainSliderMax) - kPeqGainSliderZero) / 10.0;
        break;
    case PeqSlider::Q:
        // Position 2 would be Q 0.2; it is raised to kPeqMinQ.
        band.q = std::max(kPeqMinQ, SliderPosition(position, 0, kPeqQSliderMax) / 10.0);
        break;
    }
}

QString PeqFrequencyText(double freq)
{
    return FormatFrequency(freq);
}

QString PeqGainText(double gain, bool withUnit)
{
    // No "-0.00" for a gain that rounds to zero.
    const double shown = std::fabs(gain) < 0.005 ? 0.0 : gain;
    QString text = QString::number(shown, 'f', 2);
    return withUnit ? text + QStringLiteral("dB") : text;
}

QString PeqQText(double q)
{
    // A Q the editor cannot set (1.41 from the amplifier or a file) is shown as it is, not as
    // the tenth it would round to.
    const bool tenth = std::fabs(q * 10.0 - std::nearbyint(q * 10.0)) < 1e-6;
    return QString::number(q, 'f', tenth ? 1 : 2);
}

int PeqTypedFrequencyColumn(const QString &text)
{
    std::optional<double> value = ParseFrequencyText(text);
    // A parse that yields NaN is treated like unreadable text.
    if (!value || std::isnan(*value))
        return -1;
    double freq = *value;
    if (freq < kTypedLow)
        freq = kPeqMinFreq;
    if (freq > kPeqMaxFreq)
        freq = kPeqMaxFreq;
    return FreqToColumn(freq);
}

// Both timers are children of this object and start only in Open and Shown. Sliders, texts and the
// drawn curve are filled here so the getters hold valid values before the first Refresh.
PeqEditorModel::PeqEditorModel(AppState &state, Link &link, QObject *parent)
    : QObject(parent), state_(state), link_(link), repaintTimer_(new EditorTimer(kPeqRepaintMs, this)),
      tickTimer_(new EditorTimer(kPeqTickMs, this))
{
    connect(repaintTimer_, &EditorTimer::timeout, this, &PeqEditorModel::RepaintTick);
    connect(tickTimer_, &EditorTimer::timeout, this, &PeqEditorModel::Tick);
    for (PeqSlider s : {PeqSlider::Freq, PeqSlider::Gain, PeqSlider::Q})
        writeSlider(s);
    writeTexts();
    curve_ = CurveRows(bands(), flats());
    drawnBands_ = bands();
    drawnFlats_ = flats();
}

PeqEditorModel::~PeqEditorModel() = default;

int PeqEditorModel::channel() const
{
    // Any peqChannel other than 0 counts as the right channel.
    return state_.peq.peqChannel == 0 ? kLeftChannel : kRightChannel;
}

QString PeqEditorModel::caption() const
{
    return channel() == kLeftChannel ? QStringLiteral("LEFT PEQ") : QStringLiteral("RIGHT PEQ");
}

const PeqBands &PeqEditorModel::bands() const
{
    return state_.peq.workingBands;
}

PeqFlats PeqEditorModel::flats() const
{
    // Returns a copy; writes go through flagsOf.
    return channel() == kLeftChannel ? state_.peq.flatLeft : state_.peq.flatRight;
}

std::array<bool, kPeqBandCount> &PeqEditorModel::flagsOf(int ch)
{
    // A mutable reference into AppState; any ch other than kLeftChannel selects the right flags.
    return ch == kLeftChannel ? state_.peq.flatLeft : state_.peq.flatRight;
}

PeqBand *PeqEditorModel::selected()
{
    // nullptr while selectedBand_ holds a press marker, so drags and slider writes then touch no
    // band.
    return IsBand(selectedBand_) ? &state_.peq.workingBands[Slot(selectedBand_)] : nullptr;
}

void PeqEditorModel::Open(int ch)
{
    PeqState &peq = state_.peq;
    peq.workingBands = ch == kLeftChannel ? peq.leftBands : peq.rightBands;
    // Set before the slider loop, because channel() and flats() read it.
    peq.peqChannel = ch == kLeftChannel ? 0 : kRightChannelFlag;
    // The sliders to the selected band, one after the other, letting the interface follow.
    for (PeqSlider s : {PeqSlider::Freq, PeqSlider::Gain, PeqSlider::Q}) {
        writeSlider(s);
        emit controlsChanged();
        LetEventsThrough(kEventPasses);
    }
    // The boxes show the other channel's flags from the last opening; a box that changes runs
    // its click action, which must not send what the amplifier already has.
    const bool sending = state_.link.sendEnabled.load() == 1;
    if (sending)
        state_.link.sendEnabled.store(0);
    const PeqFlats flags = flats();
    // FlatClicked also moves the selector to and selects band b, so a changed box leaves that band
    // selected; its Refresh does nothing yet, because shown_ is still false before Shown.
    for (int b = 1; b <= kPeqBandCount; ++b) {
        if (flatBoxes_[Slot(b)] != flags[Slot(b)])
            FlatClicked(b, flags[Slot(b)]);
    }
    if (sending)
        state_.link.sendEnabled.store(1);
    writeTexts();
    emit controlsChanged();
    // RepaintTick stops this timer again if it fires while shown_ is false.
    repaintTimer_->start();
}

void PeqEditorModel::Shown()
{
    finishCountdown_ = {};
    plotReady_ = true;
    shown_ = true;
    // Runs before the press and slider state below is cleared; a Controls refresh never sends.
    Refresh(RefreshReason::Controls);
    userDriven_ = {};
    sliderHeld_ = {};
    plotDragging_ = false;
    tickTimer_->start();
}

void PeqEditorModel::Closed()
{
    // Cleared first, so any Refresh or tick that arrives afterwards returns at once.
    shown_ = false;
    tickTimer_->stop();
    PeqState &peq = state_.peq;
    (channel() == kLeftChannel ? peq.leftBands : peq.rightBands) = peq.workingBands;
    repaintTimer_->stop();
    emit bandsStored(channel());
}

void PeqEditorModel::Refresh(RefreshReason reason)
{
    // A repaint that arrives while another refresh runs (a timer firing while a send lets
    // events through) is dropped.
    if (reason == RefreshReason::Repaint && !plotReady_ && selectedBand_ < 4) {
        plotReady_ = true;
        return;
    }
    if (!shown_) {
        plotReady_ = true;
        return;
    }
    // Every shown refresh marks unsaved changes, repaints included.
    state_.link.unsavedChanges = kYes;
    plotReady_ = false;
    if (reason != RefreshReason::Repaint)
        writeTexts();
    // Press markers (5, 10) leave the selector alone; for a picked marker this moves the selector
    // to that band.
    if (selectedBand_ < 5)
        moveSelector(selectedBand_);
    if (reason != RefreshReason::Repaint) {
        // The model's own moves write nothing back into the band.
        for (PeqSlider s : {PeqSlider::Freq, PeqSlider::Gain, PeqSlider::Q})
            writeSlider(s);
    }
    if (reason != RefreshReason::Repaint)
        emit controlsChanged();

    // The snapshot the curve was drawn from; the curve getters expose it to the window.
    drawnBands_ = bands();
    drawnFlats_ = flats();
    curve_ = CurveRows(drawnBands_, drawnFlats_);
    emit plotChanged();

    // SendPeqBand checks sendEnabled and the selection itself, so a Changed refresh with a press
    // marker selected sends nothing.
    if ((reason == RefreshReason::Changing && state_.link.pendingFrames.load() < 1) || reason == RefreshReason::Changed)
        SendPeqBand();
    plotReady_ = true;
}

void PeqEditorModel::writeSlider(PeqSlider s)
{
    // With no band selected the sliders keep their previous positions.
    if (const PeqBand *band = selected())
        sliders_[index(s)] = PeqSliderPosition(s, *band);
}

void PeqEditorModel::writeTexts()
{
    const PeqBands &b = bands();
    for (int band = 1; band <= kPeqBandCount; ++band) {
        const PeqBand &v = b[Slot(band)];
        rowTexts_[Slot(band)] = {PeqFrequencyText(v.freq), PeqGainText(v.gain, true), PeqQText(v.q)};
    }
    // The selected fields are left as they were while a press marker is selected.
    if (IsBand(selectedBand_)) {
        const PeqBand &v = b[Slot(selectedBand_)];
        selectedTexts_ = {PeqFrequencyText(v.freq), PeqGainText(v.gain, false), PeqQText(v.q)};
    }
}

void PeqEditorModel::SendPeqBand()
{
    if (state_.link.sendEnabled.load() != 1 || !IsBand(selectedBand_))
        return;
    // A FLAT band never goes out with its gain: the amplifier would lose the band's FLAT state
    // while the box stays ticked (a countdown send can follow a tick of the box).
    if (flats()[Slot(selectedBand_)]) {
        sendFlat(selectedBand_);
        return;
    }
    sendBand(selectedBand_);
    // Only a band frame lets events through afterwards; the flat path returns without doing so.
    LetEventsThrough(kEventPasses);
}

void PeqEditorModel::SendPeqFlat(int band)
{
    if (state_.link.sendEnabled.load() != 1 || !IsBand(band))
        return;
    sendFlat(band);
}

void PeqEditorModel::sendBand(int band)
{
    sendBytes(channel(), band, PeqBandBytes(bands()[Slot(band)]));
}

void PeqEditorModel::sendFlat(int band)
{
    sendBytes(channel(), band, PeqFlatBytes(bands()[Slot(band)]));
}

void PeqEditorModel::sendBytes(int ch, int band, const std::array<std::uint8_t, 8> &bytes)
{
    // One shared outFrame: each send overwrites it before SendCommand, so the frame must be set
    // and sent in this order.
    state_.link.outFrame.set(PeqBandCommand(ch, band),
                             {bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]});
    link_.SendCommand();
}

void PeqEditorModel::SendPeqReset()
{
    state_.peq.workingBands = PeqResetBands();
    // The reset frame carries a single 0 data byte. Unlike the band sends, it ignores sendEnabled.
    state_.link.outFrame.set(PeqResetCommand(channel()), {0});
    link_.SendCommand();
    // A Controls refresh redraws and rewrites the controls but sends no band frames after the
    // reset.
    Refresh(RefreshReason::Controls);
}

int PeqEditorModel::PickBandAt(int x, int y) const
{
    int picked = 0;
    for (int b = 1; b <= kPeqBandCount; ++b) {
        const PeqBand &band = bands()[Slot(b)];
        if (std::abs(x - FreqToColumn(band.freq)) < kPickDistance && std::abs(y - GainToRow(band.gain)) < kPickDistance)
            picked = b;  // a later band wins where markers overlap
    }
    return picked;
}

void PeqEditorModel::PlotPressed(int x, int y)
{
    plotDragging_ = true;
    // Set before the hit test, so a press on empty plot leaves kPeqPressedNoBand.
    selectedBand_ = kPeqPressedNoBand;
    grab_ = {x, y, 0, 0.0, 0.0, false};
    if (const int picked = PickBandAt(x, y)) {
        selectedBand_ = picked;
        if (flats()[Slot(picked)])
            selectedBand_ = kPeqPressedFlatBand;
        const PeqBand &band = bands()[Slot(picked)];
        grab_.column = FreqToColumn(band.freq);
        grab_.freq = band.freq;
        grab_.gain = band.gain;
    }
}

void PeqEditorModel::PlotMoved(int x, int y)
{
    PeqBand *band = selected();
    // selected() being non-null ensures selectedBand_ is a real band here, so Slot is in range.
    if (!band || flats()[Slot(selectedBand_)] || !plotDragging_)
        return;
    if (!grab_.moved && x == grab_.x && y == grab_.y)
        return;
    // Once set, later events that return to the press point still recompute both axes, rather than
    // taking the early return above.
    grab_.moved = true;
    // The marker keeps where it was taken under the pointer: it moves as far as the pointer
    // does, and an axis the pointer has not left keeps the band's own value.
    band->freq = x == grab_.x ? grab_.freq
                              : PeqFrequencyTable()[static_cast<std::size_t>(
                                    std::clamp(grab_.column + x - grab_.x, 0, kPeqGridSize - 1))];
    // Dragging 10 rows down from a grab at 0 dB gives 0 - 10 * 0.24 = -2.4 dB, held within the
    // gain limits and kept to tenths.
    band->gain =
        y == grab_.y
            ? grab_.gain
            : RequantiseTenth(std::clamp(grab_.gain - (y - grab_.y) * kDragDbPerRow, kPeqMinGain, kPeqMaxGain));
    Refresh(RefreshReason::Changing);
}

void PeqEditorModel::PlotReleased()
{
    // A press marker: the selection goes back to the selector's band and only the plot is redrawn.
    if (selectedBand_ > 4) {
        selectedBand_ = selector_;
        plotDragging_ = false;
        Refresh(RefreshReason::Repaint);
    } else if (!grab_.moved) {
        // A press that never moved selects the band and changes nothing.
        plotDragging_ = false;
        Refresh(RefreshReason::Controls);
    } else {
        plotDragging_ = false;
        Refresh(RefreshReason::Changed);
    }
    plotDragging_ = false;
    grab_.moved = false;
}

void PeqEditorModel::SliderMouseDown(PeqSlider s)
{
    // Clears any press marker so the slider edits the selector's band.
    selectedBand_ = selector_;
    sliderHeld_[index(s)] = true;
    userDriven_[index(s)] = true;
}

void PeqEditorModel::SliderMouseUp(PeqSlider s)
{
    sliderHeld_[index(s)] = false;
    // Releasing the Q slider neither writes nor refreshes; Q changes reach the band only through
    // SliderMoved and the ticks.
    if (s != PeqSlider::Q) {
        plotDragging_ = false;
        if (PeqBand *band = selected())
            WritePeqSlider(s, sliders_[index(s)], *band);
        Refresh(RefreshReason::Changing);
    }
    userDriven_[index(s)] = false;
}

void PeqEditorModel::SliderKeyDown(PeqSlider s)
{
    // Keyboard steps count as operator moves, so they pass operatorMoved's userDriven_ gate.
    userDriven_[index(s)] = true;
    plotDragging_ = false;
}

void PeqEditorModel::SliderKeyUp(PeqSlider s)
{
    plotDragging_ = false;
    userDriven_[index(s)] = false;
}

void PeqEditorModel::SliderMoved(PeqSlider s, double position)
{
    const int max = s == PeqSlider::Freq   ? kPeqFreqSliderMax
                    : s == PeqSlider::Gain ? kPeqGainSliderMax
                                           : kPeqQSliderMax;
    // Stored before operatorMoved so WritePeqSlider reads this rounded position.
    sliders_[index(s)] = SliderPosition(position, 0, max);
    operatorMoved(s);
}

void PeqEditorModel::operatorMoved(PeqSlider s)
{
    // Slider moves that the window makes from the model's own positions are ignored here.
    if (!userDriven_[index(s)])
        return;
    if (PeqBand *band = selected())
        WritePeqSlider(s, sliders_[index(s)], *band);
    LetEventsThrough(1);
    Refresh(RefreshReason::Changing);
}

void PeqEditorModel::SliderMovementFinished(PeqSlider s)
{
    // Tick sees 2 > 1, runs one Changed refresh (always sending), and decrements to 1, after which
    // the countdown stays inert.
    finishCountdown_[index(s)] = 2;
    sliderHeld_[index(s)] = false;
    plotDragging_ = false;
    // Q is excluded, as in SliderMouseUp.
    if (s != PeqSlider::Q && userDriven_[index(s)]) {
        if (PeqBand *band = selected())
            WritePeqSlider(s, sliders_[index(s)], *band);
    }
}

void PeqEditorModel::RowFrequencyKeyPressed(int row)
{
    // Row 0, the selected band's own field, keeps the current selection.
    if (IsBand(row))
        selectedBand_ = row;
}

void PeqEditorModel::FrequencyEntered(int row, const QString &text)
{
    RowFrequencyKeyPressed(row);
    const int column = PeqTypedFrequencyColumn(text);
    if (column >= 0) {
        // Refreshes before the frequency is written, so the plot is redrawn from the old value
        // first.
        Refresh(RefreshReason::Repaint);
        sliders_[index(PeqSlider::Freq)] = column;
        if (PeqBand *band = selected())
            band->freq = PeqFrequencyTable()[static_cast<std::size_t>(column)];
    }
    // Read or not, the field is rewritten from the band. A frequency that was read is a
    // finished change, sent even while another frame is pending: no release or countdown
    // follows that would send it later.
    Refresh(column >= 0 ? RefreshReason::Changed : RefreshReason::Changing);
}

void PeqEditorModel::GainEntered(int row, double gain)
{
    if (std::isnan(gain))
        return;
    // Out-of-range input is clamped and kept to tenths, as the header describes: +15 becomes the
    // gain maximum.
    gain = RequantiseTenth(std::clamp(gain, kPeqMinGain, kPeqMaxGain));
    RowFrequencyKeyPressed(row);
    if (PeqBand *band = selected()) {
        band->gain = gain;
        // For row 0 the slider is not set here; the Changed refresh rewrites it from the band
        // anyway.
        if (IsBand(row))
            sliders_[index(PeqSlider::Gain)] = SliderPosition(gain * 10.0 + kPeqGainSliderZero, 0, kPeqGainSliderMax);
    }
    Refresh(RefreshReason::Changed);
}

void PeqEditorModel::QEntered(int row, double q)
{
    if (std::isnan(q))
        return;
    // Clamped to the Q limits and kept to tenths, like a typed gain.
    q = RequantiseTenth(std::clamp(q, kPeqMinQ, kPeqMaxQ));
    RowFrequencyKeyPressed(row);
    if (PeqBand *band = selected()) {
        band->q = q;
        if (IsBand(row))
            sliders_[index(PeqSlider::Q)] = SliderPosition(q * 10.0, 0, kPeqQSliderMax);
    }
    Refresh(RefreshReason::Changed);
}

void PeqEditorModel::FlatClicked(int band, bool ticked)
{
    if (!IsBand(band))
        return;
    flatBoxes_[Slot(band)] = ticked;
    // Stored in AppState at once, independently of whether the window later closes.
    flagsOf(channel())[Slot(band)] = ticked;
    Refresh(RefreshReason::Controls);
    moveSelector(band);
    selectedBand_ = band;
    // Both sends check sendEnabled, which is why Open holds sending off while it syncs the boxes.
    if (ticked)
        SendPeqFlat(band);
    else
        SendPeqBand();
    emit controlsChanged();
}

void PeqEditorModel::moveSelector(int position)
{
    // Only on a real change; BandSelectorChanged's own Refresh calls back here with the same
    // position, which stops the recursion.
    if (selector_ != position)
        BandSelectorChanged(position);
}

void PeqEditorModel::BandSelectorChanged(int position)
{
    // Positions outside 1..kPeqBandCount are ignored.
    if (!IsBand(position))
        return;
    selector_ = position;
    selectedBand_ = position;
    Refresh(RefreshReason::Controls);
    emit controlsChanged();
}

void PeqEditorModel::RepaintTick()
{
    if (!shown_) {
        repaintTimer_->stop();
        return;
    }
    Refresh(RefreshReason::Repaint);
}

void PeqEditorModel::Tick()
{
    if (!shown_) {
        tickTimer_->stop();
        return;
    }
    for (PeqSlider s : {PeqSlider::Freq, PeqSlider::Gain, PeqSlider::Q}) {
        // A slider held without moving re-applies its position every tick, sending again whenever
        // no frame is pending.
        if (sliderHeld_[index(s)])
            operatorMoved(s);
    }
    for (PeqSlider s : {PeqSlider::Freq, PeqSlider::Gain, PeqSlider::Q}) {
        // Counters above 1 fire once; see SliderMovementFinished.
        if (finishCountdown_[index(s)] > 1) {
            Refresh(RefreshReason::Changed);
            --finishCountdown_[index(s)];
        }
    }
    // A moved drag whose pointer stands still keeps resending, so a send skipped earlier because a
    // frame was pending still goes out.
    if (plotDragging_ && selectedBand_ < 4 && grab_.moved)
        Refresh(RefreshReason::Changing);
}

void PeqEditorModel::CommitBand(int ch, int band, const PeqBand &value, bool flat)
{
    if (!IsBand(band))
        return;
    storeBand(ch, band, value, flat);
    // Sends whatever the state of sendEnabled and pendingFrames, because sendBytes checks neither.
    sendBytes(ch, band, flat ? PeqFlatBytes(value) : PeqBandBytes(value));
}

void PeqEditorModel::EditBand(int ch, int band, const PeqBand &value, bool flat, bool finished)
{
    if (!IsBand(band))
        return;
    storeBand(ch, band, value, flat);
    // A move while a frame is pending is stored but not sent; the finished value always goes out.
    if (finished || state_.link.pendingFrames.load() < 1)
        sendBytes(ch, band, flat ? PeqFlatBytes(value) : PeqBandBytes(value));
}

void PeqEditorModel::storeBand(int ch, int band, const PeqBand &value, bool flat)
{
    PeqState &peq = state_.peq;
    (ch == kLeftChannel ? peq.leftBands : peq.rightBands)[Slot(band)] = value;
    flagsOf(ch)[Slot(band)] = flat;
    // The open window edits workingBands and writes them back when it closes: the band goes
    // there too, or closing would undo it.
    if (shown_ && ch == channel()) {
        peq.workingBands[Slot(band)] = value;
        flatBoxes_[Slot(band)] = flat;
        // Refresh marks unsaved changes and redraws only while the window is shown.
        Refresh(RefreshReason::Controls);
    }
    emit bandsStored(ch);
}

void PeqEditorModel::ImportBands(int ch, const PeqBands &bands, const PeqFlats &flats)
{
    PeqState &peq = state_.peq;
    (ch == kLeftChannel ? peq.leftBands : peq.rightBands) = bands;
    // The whole flag set is replaced, not merged.
    flagsOf(ch) = flats;
    state_.link.unsavedChanges = kYes;
    // Should the editor be showing this channel, its working copy would otherwise be written
    // back over the imported bands when it closes.
    if (shown_ && channel() == ch) {
        peq.workingBands = bands;
        flatBoxes_ = flats;
        Refresh(RefreshReason::Controls);
    }
    emit bandsStored(ch);
    if (state_.link.sendEnabled.load() != 1)
        return;
    for (int b = 1; b <= kPeqBandCount; ++b) {
        const PeqBand &band = bands[Slot(b)];
        // All three bands go out back to back, whatever is pending.
        sendBytes(ch, b, flats[Slot(b)] ? PeqFlatBytes(band) : PeqBandBytes(band));
    }
}

}  // namespace talvo

#include "moc_PeqEditorModel.cpp"
