/*
 * Turns edits made in the editor models and the PEQ into undo steps. Each model signal restarts a
 * zero-delay single-shot timer, so a burst of signals leads to one check; the check compares the
 * current program with baseline_, the encoded last recorded state, and pushes any difference as a
 * step. Undo, Redo and Compare drive the models to a stored image with restoring_ set, so the
 * signals this raises record nothing. A held slider, a mode change or frames still waiting for the
 * line put the check off to a 150 ms re-poll.
 */
#include "shell/EditHistory.h"

#include <set>

#include <QTimer>

#include "editors/CrossoverModel.h"
#include "editors/DelayModel.h"
#include "editors/EditorModels.h"
#include "editors/EditorTimer.h"
#include "editors/GainModel.h"
#include "editors/LimiterModel.h"
#include "editors/ModeController.h"
#include "peq/PeqEditorModel.h"
#include "shell/ChannelLink.h"
#include "shell/ProgramSteps.h"
#include "state/AppState.h"
#include "state/ProgramApply.h"
#include "state/ProgramDifference.h"

namespace talvo {

namespace {

// How often a held slider is looked at again, until it is let go.
constexpr double kHeldCheckMs = 150;

}  // namespace

EditHistory::EditHistory(AppState &state, EditorModels &models, PeqEditorModel &peq, ProgramApplier &applier,
                         ChannelLink &link, QObject *parent)
    : QObject(parent), state_(state), models_(models), peq_(peq), link_(link)
{
    // Interval 0 and single-shot: restarting it while a timeout is pending keeps that one timeout,
    // so all the signals of one edit lead to a single check.
    check_ = new QTimer(this);
    check_->setSingleShot(true);
    check_->setInterval(0);
    connect(check_, &QTimer::timeout, this, &EditHistory::scheduledCheck);
    // Polls again while a slider is held, a mode change runs or frames wait, so a drag is recorded
    // once, as one step, after it is let go.
    heldCheck_ = new EditorTimer(kHeldCheckMs, this);
    connect(heldCheck_, &EditorTimer::timeout, this, &EditHistory::scheduledCheck);

    for (int ch : {kLeftChannel, kRightChannel}) {
        connect(&models.gain(ch), &GainModel::positionChanged, this, &EditHistory::schedule);
        connect(&models.gain(ch), &GainModel::controlsChanged, this, &EditHistory::schedule);
        connect(&models.delay(ch), &DelayModel::positionChanged, this, &EditHistory::schedule);
        connect(&models.limiter(ch), &LimiterModel::valueChanged, this, &EditHistory::schedule);
        connect(&models.limiter(ch), &LimiterModel::controlsChanged, this, &EditHistory::schedule);
        connect(&models.crossover(ch), &CrossoverModel::controlsChanged, this, &EditHistory::schedule);
    }
    connect(&peq, &PeqEditorModel::controlsChanged, this, &EditHistory::schedule);
    connect(&peq, &PeqEditorModel::bandsStored, this, &EditHistory::schedule);
    connect(&models.modes(), &ModeController::phaseChanged, this, &EditHistory::schedule);

    // A program being applied is no edit: it is looked at as a whole once it is in.
    connect(&applier, &ProgramApplier::modeApplied, this, [this] { applying_ = true; });
    // Between modeApplied and here applying_ stops checks from recording the program piece by
    // piece; appliedFrom_ keeps the baseline from before the first of several programs applied in
    // a row, so a later Record spans them all.
    connect(&applier, &ProgramApplier::programApplied, this, [this] {
        applying_ = false;
        if (restoring_)
            return;
        if (!appliedFrom_)
            appliedFrom_ = baseline_;
        baseline_ = EncodeProgram(Current());
    });
    connect(&models.modes(), &ModeController::modeChangeFinished, this, [this](Mode mode) {
        if (restoring_)
            return;
        static const char *const names[] = {"Mode Stereo", "Mode Bridge", "Mode Mono"};
        // The index is clamped to 2, so any mode value past the table is named "Mode Mono".
        Record(QLatin1String(names[std::min<std::size_t>(static_cast<std::size_t>(mode), 2)]));
    });

    // The starting program is both the edit baseline and the image compare_ is reset to.
    baseline_ = EncodeProgram(Current());
    compare_.Reset(baseline_);
}

EditHistory::~EditHistory() = default;

Program EditHistory::Current() const
{
    Program p = models_.CurrentProgram();
    // The open PEQ window edits a working copy; what it shows is what the channel has.
    if (peq_.isShown())
        (peq_.channel() == kLeftChannel ? p.left : p.right).peq = state_.peq.workingBands;
    return p;
}

void EditHistory::schedule()
{
    if (!restoring_)
        check_->start();
}

void EditHistory::scheduledCheck()
{
    // An edit's send may wait for the line with the event loop running: the look (and a linked
    // channel's frames) come once the line has taken what the edit sent, never in between.
    if (state_.link.pendingFrames.load() > 0) {
        heldCheck_->wake();
        return;
    }
    CheckNow();
}

bool EditHistory::sliderHeld() const
{
    for (int ch : {kLeftChannel, kRightChannel}) {
        if (models_.gain(ch).drag().dragging || models_.delay(ch).drag().dragging)
            return true;
        for (LimiterParameter p : kLimiterParameters)
            if (models_.limiter(ch).drag(p).dragging)
                return true;
        const CrossoverModel &x = models_.crossover(ch);
        if (x.filter(XoverFilter::HighPass).dragging || x.filter(XoverFilter::LowPass).dragging)
            return true;
    }
    if (peq_.plotDragging())
        return true;
    for (PeqSlider s : {PeqSlider::Freq, PeqSlider::Gain, PeqSlider::Q})
        if (peq_.sliderHeld(s))
            return true;
    return false;
}

void EditHistory::CheckNow()
{
    // Hold() sets held_ until Settle, Record or AmplifierConnected, each of which takes the
    // baseline again itself, so no re-poll is needed meanwhile.
    if (restoring_ || applying_ || held_) {
        heldCheck_->stop();  // whatever ends these looks again
        return;
    }
    if (models_.modes().IsChangingMode() || sliderHeld()) {
        heldCheck_->wake();
        return;
    }
    heldCheck_->stop();
    const Program base = DecodeProgram(baseline_);
    Program now = Current();
    // No difference, no step: a slider moved and brought back to the same value leaves nothing to
    // undo.
    if (ProgramDifferences(base, now).empty())
        return;
    // Mirroring happens before after is encoded, so the step holds both channels and one Undo
    // reverts the pair.
    mirrorLinked(now, base);
    const RecordImage after = EncodeProgram(now);
    stack_.Push({DescribeChanges(ProgramDifferences(base, now)), baseline_, after});
    baseline_ = after;
    appliedFrom_.reset();
    emit changed();
}

void EditHistory::mirrorLinked(Program &now, const Program &base)
{
    // Links act only in Stereo; in Bridge or Mono an edit is recorded as made.
    if (state_.mode != Mode::Stereo || !link_.anyLinked())
        return;
    const std::vector<PartChange> parts = ProgramDifferences(base, now);
    // The edit of one channel; a change made on both already (a program, the other side's own
    // edit) is left as it is.
    std::set<int> channels;
    for (const PartChange &c : parts)
        if (c.part != ProgramPart::Mode)
            channels.insert(c.channel);
    // Example: only the left gain changed gives channels {left} and is mirrored; a program that
    // changed both channels gives two entries and is left as it is.
    if (channels.size() != 1)
        return;
    const int from = *channels.begin();
    std::vector<PartChange> linked;
    // Only parts whose panel stage is linked are copied; an unlinked change made in the same edit
    // stays on one side.
    for (const PartChange &c : parts)
        if (c.part != ProgramPart::Mode && link_.linked(StageOf(c.part)))
            linked.push_back(c);
    if (linked.empty())
        return;
    const Program want = MirrorParts(now, linked, from);
    // restoring_ keeps the models' signals during SendSteps from scheduling another check; now is
    // then read again so the caller encodes what the models hold.
    restoring_ = true;
    SendSteps(models_, peq_, StepsBetween(now, want));
    restoring_ = false;
    now = Current();
}

bool EditHistory::goTo(const RecordImage &target)
{
    check_->stop();
    heldCheck_->stop();
    const Program want = DecodeProgram(target);
    restoring_ = true;
    bool done = true;
    // The mode is changed first; if it does not take, no steps are sent, but the baseline is still
    // taken again from the models.
    if (want.mode != static_cast<std::uint8_t>(state_.mode)) {
        const Mode mode = static_cast<Mode>(want.mode);
        if (changeMode_) {
            done = changeMode_(mode);
        } else {
            models_.modes().ChangeMode(mode);
            done = state_.mode == mode;
        }
    }
    if (done)
        SendSteps(models_, peq_, StepsBetween(Current(), want));
    restoring_ = false;
    // The baseline is what the models hold now, not target, so the next check compares against
    // whatever was actually reached.
    baseline_ = EncodeProgram(Current());
    appliedFrom_.reset();
    return done;
}

bool EditHistory::Undo()
{
    CheckNow();  // an edit not yet looked at is the step undone
    const EditStep *step = stack_.nextUndo();
    if (!step)
        return false;
    const RecordImage before = step->before;
    // On failure the stack position stays where it was; changed is still emitted because goTo has
    // taken the baseline again.
    if (!goTo(before)) {
        emit changed();
        return false;
    }
    stack_.StepBack();
    emit changed();
    return true;
}

bool EditHistory::Redo()
{
    CheckNow();
    const EditStep *step = stack_.nextRedo();
    if (!step)
        return false;
    const RecordImage after = step->after;
    if (!goTo(after)) {
        emit changed();
        return false;
    }
    stack_.StepForward();
    emit changed();
    return true;
}

QString EditHistory::undoText() const
{
    const EditStep *step = stack_.nextUndo();
    return step ? QStringLiteral("Undo ") + step->name : QStringLiteral("Undo");
}

QString EditHistory::redoText() const
{
    const EditStep *step = stack_.nextRedo();
    return step ? QStringLiteral("Redo ") + step->name : QStringLiteral("Redo");
}

void EditHistory::Hold()
{
    held_ = true;
    check_->stop();
    heldCheck_->stop();
}

void EditHistory::Settle()
{
    held_ = false;
    check_->stop();
    baseline_ = EncodeProgram(Current());
    appliedFrom_.reset();
    emit changed();
}

void EditHistory::Record(const QString &name)
{
    held_ = false;
    check_->stop();
    const RecordImage after = EncodeProgram(Current());
    // After an applied program, the step's before is the state prior to that program, not the
    // baseline taken once it was in.
    stack_.Push({name, appliedFrom_.value_or(baseline_), after});
    baseline_ = after;
    appliedFrom_.reset();
    emit changed();
}

void EditHistory::ProgramOpened(const QString &name)
{
    Record(name);
    // An opened program becomes the image compare_ is reset to, as well as an undo step.
    compare_.Reset(baseline_);
    emit changed();
}

std::size_t EditHistory::AmplifierConnected(const QString &owner)
{
    held_ = false;
    check_->stop();
    baseline_ = EncodeProgram(Current());
    appliedFrom_.reset();
    compare_.Reset(baseline_);
    // The count TakeOwner reports is announced only when it is above zero, and is returned either
    // way.
    const std::size_t cleared = stack_.TakeOwner(owner);
    if (cleared > 0)
        emit historyCleared(static_cast<int>(cleared));
    emit changed();
    return cleared;
}

bool EditHistory::Compare()
{
    CheckNow();
    const RecordImage target = compare_.Switch(EncodeProgram(Current()));
    if (!goTo(target)) {
        // When the target cannot be reached, compare_ is switched back so that A and B keep their
        // images.
        compare_.SwitchBack();
        emit changed();
        return false;
    }
    emit changed();
    return true;
}

void EditHistory::TakeSnapshot()
{
    CheckNow();
    compare_.Snapshot(EncodeProgram(Current()));
    emit changed();
}

QString EditHistory::liveText() const
{
    return compare_.live() == CompareSlots::Side::A ? QStringLiteral("A") : QStringLiteral("B");
}

}  // namespace talvo

#include "moc_EditHistory.cpp"
