/*
 * Drives the memory window's transfers between the connected amplifier's slots, the editors and
 * program or memory files. Each button method goes through runConnected, which checks the link and
 * opens a Sequence that refuses a second concurrent run, turns the transfer buttons off and resets
 * the per-run state. It then runs the steps, which do the wire work through transfer_, redraw grid
 * rows through RefreshSlot and showRow, and collect failed slots. finish folds a broken link or
 * unacknowledged writes into the outcome and tells the operator. owner_ and slotStates_ record
 * which amplifier the grid was read from, so confirmations can say what would be lost;
 * transferSlot_ and transferBlocks_ record how far a run got, so the status text can say which
 * slots a broken restore wrote.
 */
#include "memory/MemoryController.h"

#include <algorithm>
#include <cmath>

#include <QFileInfo>
#include <QStringList>

#include "link/Link.h"
#include "programs/Windows1252.h"
#include "state/AppState.h"
#include "state/ProgramApply.h"

namespace talvo {

namespace {

// The program number the download offer refuses to refresh. RunningProgram values above it are
// clamped to it, so they are refused the same way; it is also the top of the range
// CurrentProgramLabel reports.
constexpr int kLockedProgram = 21;
// The wait passed to DeleteSlotAnswered for each slot during DeleteAll.
constexpr double kDeleteAllWaitMs = 400;

constexpr const char *kMemoryCaption = "Memory Precinct";
constexpr const char *kSaveFileCaption = "Save file";

// Joins the numbers in the order given, with no shortening: {3, 5, 6} gives "3, 5, 6" and an empty
// list gives an empty string.
QString SlotList(const std::vector<int> &numbers)
{
    QStringList parts;
    for (int s : numbers)
        parts << QString::number(s);
    return parts.join(QStringLiteral(", "));
}

// Slot numbers with runs shortened: "1-4, 7, 9-20".
QString SlotRuns(const std::vector<int> &numbers)
{
    QStringList parts;
    // Each pass extends j over a run of consecutive numbers starting at i, emits the run, then
    // resumes after it.
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        // Three or more in a row become a range. For {1,2,3,4,7,9,...,20}: i=0 runs to j=3 and
        // gives "1-4"; 7 stands alone; 9 runs to 20 and gives "9-20".
        parts << (j > i + 1 ? QStringLiteral("%1-%2").arg(numbers[i]).arg(numbers[j]) : QString::number(numbers[i]));
        // A run of exactly two is written as two separate numbers, so {5,6} gives "5, 6", not
        // "5-6".
        if (j == i + 1)
            parts << QString::number(numbers[j]);
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

// One slot reads "slot 3", several read "slots 3, 5, 6". The list is not shortened into runs here.
QString SlotsWord(const std::vector<int> &numbers)
{
    return numbers.size() == 1 ? QStringLiteral("slot %1").arg(numbers.front())
                               : QStringLiteral("slots %1").arg(SlotList(numbers));
}

// The tiny subtraction keeps a product that should be whole, but lands a hair above it through
// floating error, from rounding up a step. A true fraction still rounds up: 4.5 * 3 = 13.5 gives
// 14.
int Ceil(double value)
{
    return static_cast<int>(std::ceil(value - 1e-9));
}

// Compares everything from the last dot onwards, case-sensitively, so `extension` must include its
// dot. A path with no dot never matches.
bool ExtensionIs(const QString &path, const char *extension)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && path.mid(dot) == QLatin1String(extension);
}

// A name without an extension gets the file kind's own.
QString WithExtension(const QString &path, const char *extension)
{
    // QFileInfo looks only at the file-name part. Any existing suffix, even one of another kind,
    // leaves the path unchanged: "backup.txt" stays as it is, while "backup" gets the extension
    // appended.
    return QFileInfo(path).suffix().isEmpty() ? path + QLatin1String(extension) : path;
}

// transferBlocks_ once the slot is written whole (every block answered) or emptied.
constexpr int kSlotWrittenWhole = 100;

// The operator answered No to the question before slots are replaced: nothing was sent.
MemoryOutcome Declined()
{
    // Both flags are set. fileDownSteps returns a declined outcome at once, skipping the row
    // refresh and finish, so no message is shown.
    MemoryOutcome outcome;
    outcome.cancelled = true;
    outcome.declined = true;
    return outcome;
}

// The message set here can still be replaced in finish if the link broke during the run.
MemoryOutcome Failed(const QString &message)
{
    MemoryOutcome outcome;
    outcome.ok = false;
    outcome.message = message;
    return outcome;
}

}  // namespace

// These bytes go at the start of a record: writeRecordSteps copies them over its first kNameSize
// bytes, and WriteSlot reads the name back from there.
std::array<std::uint8_t, kNameSize> NameFieldBytes(const QString &text)
{
    return ProgramNameBytes(text);
}

// One sequence: the transfer buttons off while it runs, and the watch over the transfer and the
// slots left unstored begun afresh. While another sequence runs it does nothing (began() is
// false) and the caller does nothing either.
class MemoryController::Sequence {
public:
    // began_ is set in the initializer, so it is fixed before the body runs. A refused Sequence
    // touches neither the running one's state nor the buttons, here or in the destructor.
    explicit Sequence(MemoryController &controller) : c_(controller), began_(controller.run_.Begin())
    {
        if (!began_)
            return;
        // finish() names a loss together with what it cut short, when there is someone to tell.
        c_.link_.SetLossToldByProcedure(bool(c_.prompts_.tell));
        // Everything reset here belongs to a single run. Stale values of transferSlot_ or
        // transferBlocks_ would make restoreText describe the previous run, and a stale unstored_
        // would make finish report slots from an earlier run.
        c_.transfer_.Begin();
        c_.transferSlot_ = 0;
        c_.transferBlocks_ = 0;
        c_.unstored_.clear();
        emit c_.transferButtonsEnabled(false);
    }
    ~Sequence()
    {
        if (!began_)
            return;
        // A Sequence lives as a local in the caller, so this runs after the steps and their finish
        // have returned, and the operator has already been told. The transfer buttons only come
        // back after that.
        c_.run_.End();
        c_.link_.SetLossToldByProcedure(false);
        emit c_.transferButtonsEnabled(true);
    }
    Sequence(const Sequence &) = delete;
    Sequence &operator=(const Sequence &) = delete;
    bool began() const { return began_; }

private:
    MemoryController &c_;
    const bool began_;
};

// The rows start with just their slot numbers and the staged image starts blank. A port loss is
// passed to the transfer only while a sequence runs.
MemoryController::MemoryController(AppState &state, Link &link, ProgramApplier &applier, QObject *parent)
    : QObject(parent), state_(state), link_(link), applier_(applier), transfer_(state, link), run_(link)
{
    memoryImage_ = BlankMemoryImage();
    for (int i = 1; i <= kMemorySlotCount; ++i)
        rows_[i - 1].program = QString::number(i);
    connect(&link_, &Link::portLost, this, [this](const PortFailure &why) {
        if (run_.IsRunning())
            transfer_.NotePortLost(why);
    });
}

// ---- The grid and the amplifier it speaks of.

AmplifierIdentity MemoryController::connectedAmplifier() const
{
    // The identity covers the opened device plus the address and sub-address bytes of the outgoing
    // command frame. Retargeting another address on the same port therefore counts as a different
    // amplifier.
    const CommandFrame &f = state_.link.outFrame;
    return {link_.OpenedDevice(), f.address, f.subAddressHigh, f.subAddressLow};
}

void MemoryController::ForgetAmplifier()
{
    // With no owner, storedIn treats every slot as unread, so the next confirmation warns that the
    // slots' contents are unknown.
    owner_.reset();
    slotStates_.fill(SlotState());
    for (int i = 1; i <= kMemorySlotCount; ++i)
        showRow(i, QString::number(i), QString());
    emit amplifierForgotten();
}

void MemoryController::CheckAmplifier()
{
    // Forgets the grid when the link is down or the grid was read from another amplifier.
    // Otherwise it claims the connected amplifier as the grid's owner.
    if (state_.link.linkActive != kYes || (owner_ && *owner_ != connectedAmplifier()))
        ForgetAmplifier();
    else
        owner_ = connectedAmplifier();
}

// Sorts each slot into held (answered and in use, described with its name) or unknown (not read
// from this amplifier, or read without an answer). A slot that answered as empty goes into neither
// list.
void MemoryController::storedIn(const std::vector<int> &numbers, QStringList &held, std::vector<int> &unknown) const
{
    // The grid speaks of this amplifier only when it was read from it.
    const bool known = owner_ && *owner_ == connectedAmplifier();
    for (int slot : numbers) {
        const SlotState &stored = slotStates_.at(static_cast<std::size_t>(slot - 1));
        if (!known || !stored.answered)
            unknown.push_back(slot);
        else if (stored.inUse)
            held << QStringLiteral("slot %1 \"%2\"").arg(slot).arg(stored.name);
    }
}

bool MemoryController::confirmSlotWrite(const QString &caption, int slot, const QString &source)
{
    QStringList held;
    std::vector<int> unknown;
    storedIn({slot}, held, unknown);
    // Only a slot known to be empty skips the question.
    if (held.isEmpty() && unknown.empty())
        return true;  // nothing stored there is lost
    // The held entry has the form `slot 4 "Bass"`. Cutting at its first quote leaves `"Bass"`, so
    // the sentence reads `... slot 4: "Bass" stored there will be lost.`
    QString text = QStringLiteral("%1 replaces the program in slot %2: ").arg(source).arg(slot);
    text += held.isEmpty()
                ? QStringLiteral("the slot has not been read since the connect, so whatever it holds will be lost.")
                : QStringLiteral("%1 stored there will be lost.").arg(held.front().mid(held.front().indexOf(u'"')));
    return prompts_.ask(caption, text + QStringLiteral(" Go on?"), true);
}

bool MemoryController::confirmMemoryWrite(const QString &caption, const MemoryImage &image, const QString &source)
{
    // Counts the image's used records. With 3 of them and 20 slots the text begins "... replaces
    // all 20 slots: 3 programs are written, the other 17 slots emptied."
    const auto programs =
        std::count_if(image.begin(), image.end(), [](const RecordImage &r) { return RecordInUse(r); });
    QString text = QStringLiteral("%1 replaces all %2 slots: %3 program%4 written, the other %5 slot%6 emptied.")
                       .arg(source)
                       .arg(kMemorySlotCount)
                       .arg(programs)
                       .arg(programs == 1 ? QStringLiteral(" is") : QStringLiteral("s are"))
                       .arg(kMemorySlotCount - programs)
                       .arg(kMemorySlotCount - programs == 1 ? QString() : QStringLiteral("s"));
    std::vector<int> all;
    for (int i = 1; i <= kMemorySlotCount; ++i)
        all.push_back(i);
    QStringList held;
    std::vector<int> unknown;
    storedIn(all, held, unknown);
    if (!held.isEmpty())
        text += QStringLiteral(" The program%1 stored now in %2 will be lost.")
                    .arg(held.size() == 1 ? QString() : QStringLiteral("s"), held.join(QStringLiteral(", ")));
    if (!unknown.empty())
        text += QStringLiteral(" %1 not been read since the connect: whatever %2 will be lost too.")
                    .arg(unknown.size() == 1 ? QStringLiteral("Slot %1 has").arg(unknown.front())
                                             : QStringLiteral("Slots %1 have").arg(SlotRuns(unknown)),
                         unknown.size() == 1 ? QStringLiteral("it holds") : QStringLiteral("they hold"));
    if (held.isEmpty() && unknown.empty())
        text += QStringLiteral(" No slot holds a program now.");
    return prompts_.ask(caption, text + QStringLiteral(" Go on?"), true);
}

void MemoryController::SelectRow(int slot)
{
    // Out-of-range slots are ignored. currentRow_ is the row that File Down and Setup Down later
    // write to.
    if (slot < 1 || slot > kMemorySlotCount)
        return;
    currentRow_ = slot;
    emit rowSelected(slot);
}

void MemoryController::showRow(int slot, const QString &program, const QString &name)
{
    // The row is stored before the signal, so a receiver that reads rows_ sees the new text.
    if (slot < 1 || slot > kMemorySlotCount)
        return;
    rows_[slot - 1] = {program, name};
    emit slotRowChanged(slot, rows_[slot - 1]);
}

// ---- Transfer operations.

SlotState MemoryController::RefreshSlot(int n)
{
    // Nothing is sent for an out-of-range slot or once the link is broken; a default state is
    // returned instead.
    if (n < 1 || n > kMemorySlotCount || broken())
        return SlotState();
    const SlotState result = transfer_.ReadState(n);
    if (result.answered) {
        // Rows of another amplifier must not stand beside this one's.
        if (owner_ && *owner_ != connectedAmplifier())
            ForgetAmplifier();
        owner_ = connectedAmplifier();
    }
    const QString number = QString::number(n);
    // The row is cleared first, so an empty or silent slot shows only its number. An in-use slot
    // also gets the program mark and its name.
    showRow(n, number, QString());
    if (result.inUse)
        showRow(n, number + QString::fromUtf8(kProgramMark), result.name);
    // Even an unanswered result is stored, so storedIn treats that slot as unknown.
    slotStates_[n - 1] = result;
    return result;
}

bool MemoryController::ReadSlot(int n, double pauseMs, const std::function<void(int block)> &progress)
{
    return transfer_.ReadSlot(n, pauseMs, progress);
}

std::vector<int> MemoryController::WriteRecordBlocks(const RecordImage &record,
                                                     const std::function<void(int k)> &progress)
{
    // Blocks are written with the current mute choice from muted().
    return transfer_.WriteRecordBlocks(record, muted(), progress);
}

bool MemoryController::WriteSlot(int source, int slot)
{
    // source indexes the staged memoryImage_, and slot is where the record goes on the amplifier.
    // They differ only when writeRecordSteps stages a single record in entry 1.
    if (source < 1 || source > kMemorySlotCount || slot < 1 || slot > kMemorySlotCount || broken())
        return false;
    const RecordImage record = memoryImage_[source - 1];
    showRow(slot, rows_[slot - 1].program, QString());
    bool stored = true;
    if (RecordInUse(record)) {
        std::array<std::uint8_t, kNameSize> name{};
        // The program name occupies the first kNameSize bytes of the record. It is shown before
        // and during the write, with the writing mark on the row.
        std::copy_n(record.begin(), kNameSize, name.begin());
        showRow(slot, rows_[slot - 1].program, ProgramNameText(name));
        SelectRow(slot);
        showRow(slot, QString::number(slot) + QString::fromUtf8(kWritingMark), ProgramNameText(name));
        transferBlocks_ = 0;
        const WriteAnswers answers = transfer_.WriteProgram(name, record, slot, muted(), 17);
        // lastSent stays in transferBlocks_ so slotCutText can say how far this slot got if the
        // link breaks.
        transferBlocks_ = answers.lastSent;
        stored = answers.stored();
    } else {
        // -1 marks that a delete, not a write, went out for this slot. The delete counts as stored
        // here; writeMemorySteps checks it afterwards by reading the slot back.
        transferBlocks_ = -1;
        transfer_.DeleteSlotTwice(slot);
    }
    progress(0);
    // finish reports the slots collected here once the run ends.
    if (!stored)
        unstored_.push_back(slot);
    return stored;
}

void MemoryController::DeleteSlot(int slot)
{
    transfer_.DeleteSlot(slot);
}

bool MemoryController::RecallProgram(int slot)
{
    // A cut-short recall returns at once and leaves the window open. Any other ending closes the
    // window, but only a whole recall applies the program to the editors.
    const RecallEnd end = transfer_.Recall(slot);
    if (end == RecallEnd::CutShort)
        return false;
    if (end == RecallEnd::Whole)
        applyRecalled(slot);
    Close();
    emit closeRequested();
    return end == RecallEnd::Whole;
}

void MemoryController::applyRecalled(int slot)
{
    progress(100);
    progress(0);
    // linkActive is held at 0 while the program is applied, messages are processed and both inputs
    // are muted, then set back to kYes. Anything that checks it in between sees the link as not
    // active.
    state_.link.linkActive = 0;
    applier_.ApplyProgram();
    Link::ProcessMessages();
    Link::ProcessMessages();
    applier_.MuteInput(kLeftChannel);
    applier_.MuteInput(kRightChannel);
    state_.link.linkActive = kYes;
    emit recalled(slot);
}

void MemoryController::OfferCurrentDownload()
{
    // Nothing happens without an active link, or while another sequence runs.
    if (state_.link.linkActive != kYes)
        return;
    const Sequence sequence(*this);
    if (!sequence.began())
        return;
    // Program 21 or above: the mode of the program buffer is sent and the operator is told it
    // cannot be refreshed. Programs 1-20 ask first. 0 only goes through finish, which speaks only
    // if the link broke.
    const int n = std::min(transfer_.RunningProgram(), kLockedProgram);
    if (n == kLockedProgram) {
        transfer_.SendModeOf(state_.programBuffer);
        prompts_.tell(QStringLiteral("DOWNLOAD PROGRAM"), QStringLiteral("NO.21 PROGRAM Can not be Refresh... "),
                      false);
    } else if (n != 0) {
        if (prompts_.ask(QStringLiteral("DOWNLOAD PROGRAM"), QStringLiteral("Do you Refresh NO.%1 PROGRAM?").arg(n),
                         false))
            downloadSteps();
    } else {
        finish(MemoryOutcome(), QStringLiteral("DOWNLOAD PROGRAM"));  // says so if the port went
    }
}

void MemoryController::DownloadCurrentProgram()
{
    // Unlike the offer, this checks no link state and asks no question before downloading.
    const Sequence sequence(*this);
    if (sequence.began())
        downloadSteps();
}

void MemoryController::downloadSteps()
{
    progress(0);
    // The name dialog opens with mute ticked and the volume control off.
    name_.muteTicked = true;
    name_.volumeEnabled = false;
    name_.nameCancelled = false;
    prompts_.askName(name_);
    // Cancel, Escape or closing the window sends nothing; a caller that answers without the
    // dialog (talvoctl, the remote) leaves nameCancelled false and the download goes ahead.
    if (name_.nameCancelled)
        return;
    const WriteAnswers answers = transfer_.DownloadCurrent(NameFieldBytes(name_.name), state_.programBuffer, muted());
    MemoryOutcome outcome;
    // A broken link is reported first. Otherwise the message names the missing header or the
    // unanswered blocks, for example "blocks 3, 5 got no answer".
    if (broken()) {
        outcome = Failed(transfer_.Failure());
    } else if (!answers.stored()) {
        outcome = Failed(QStringLiteral("The amplifier's current program may not have been stored: %1 got no answer.")
                             .arg(answers.header ? QStringLiteral("blocks %1").arg(SlotList(answers.unanswered))
                                                 : QStringLiteral("the header block")));
    }
    finish(outcome, QStringLiteral("DOWNLOAD PROGRAM"));
}

// ---- The buttons.

MemoryOutcome MemoryController::runConnected(const std::function<MemoryOutcome()> &steps)
{
    // Without a link, the refusal still goes through finish, so it is shown under the default
    // memory caption. A refused Sequence only returns its message and tells no one.
    if (state_.link.linkActive != kYes)
        return finish(notConnected());
    const Sequence sequence(*this);
    if (!sequence.began())
        return Failed(QStringLiteral("Another memory transfer is running; nothing was sent."));
    return steps();
}

MemoryOutcome MemoryController::finish(MemoryOutcome outcome, const QString &caption)
{
    // A broken link overrides whatever the steps decided, including a cancel, because its cause is
    // what the operator needs to hear.
    if (broken()) {
        // What broke the link says more than what was left undone because of it.
        outcome.ok = false;
        outcome.cancelled = false;
        outcome.message = transfer_.Failure();
    }
    // Unacknowledged writes are added only when the link held; with a broken link, the failure
    // text above already explains the gap.
    if (!broken() && !unstored_.empty()) {
        outcome.ok = false;
        outcome.failedSlots.insert(outcome.failedSlots.end(), unstored_.begin(), unstored_.end());
        if (!outcome.message.isEmpty())
            outcome.message += QLatin1Char(' ');
        outcome.message += QStringLiteral("The program in %1 may not have been stored: the amplifier did not answer a "
                                          "block even after it was sent again.")
                               .arg(SlotsWord(unstored_));
    }
    // Only failures with a message are shown, and only when a tell handler is set. An outcome with
    // ok false but no message, as for a blank slot in saveSlotSteps, stays silent here.
    if (!outcome.ok && !outcome.message.isEmpty() && prompts_.tell)
        prompts_.tell(caption.isEmpty() ? QString::fromLatin1(kMemoryCaption) : caption, outcome.message, true);
    return outcome;
}

MemoryOutcome MemoryController::notConnected()
{
    return Failed(QStringLiteral("No amplifier is connected."));
}

SlotState MemoryController::refreshBareRow(int slot)
{
    // Clears the row before reading, so a slot that does not answer is left showing only its
    // number.
    progress(0);
    showRow(slot, QString::number(slot), QString());
    return RefreshSlot(slot);
}

MemoryOutcome MemoryController::Refresh()
{
    return runConnected([this] { return refreshSteps(); });
}

MemoryOutcome MemoryController::refreshSteps()
{
    // Slots 1 to 20 are read in order. Close moves refreshIndex_ out of range, which ends the loop
    // at its next check.
    refreshIndex_ = 1;
    progress(0);
    for (int i = 1; i <= kMemorySlotCount; ++i)
        showRow(i, QString::number(i), QString());
    std::vector<int> silent;
    while (refreshIndex_ < 21) {
        // The wait and the message pass each round give the window's OK or close a chance to
        // arrive between slots.
        link_.WaitUnlessLost(40);
        Link::ProcessMessages();
        // OK or closing the window during the wait ends the loop here.
        if (refreshIndex_ >= 21 || broken())
            break;
        // The slot it is at is read to its end even when OK comes meanwhile.
        const int n = refreshIndex_;
        SelectRow(n);
        // Only silence on a working link counts as a missing answer. A break is reported by finish
        // instead.
        if (!RefreshSlot(n).answered && !broken())
            silent.push_back(n);
        Link::ProcessMessages();
        refreshIndex_ = refreshIndex_ + 1;
        // After slot k the bar shows ceil(4.5 * (k + 1)). After slot 20 it shows ceil(4.5 * 21) =
        // 95.
        progress(Ceil(4.5 * refreshIndex_));
    }
    progress(100);
    progress(0);
    MemoryOutcome outcome;
    if (!silent.empty() && !broken()) {
        outcome = Failed(QStringLiteral("No answer for %1; the list may be incomplete.").arg(SlotsWord(silent)));
        outcome.failedSlots = silent;
    }
    return finish(outcome);
}

MemoryOutcome MemoryController::Upload(int slot)
{
    return runConnected([this, slot] { return uploadSteps(slot); });
}

MemoryOutcome MemoryController::uploadSteps(int slot)
{
    MemoryOutcome outcome;
    // An empty slot that did answer ends quietly, with nothing recalled and no message.
    const SlotState st = refreshBareRow(slot);
    if (st.inUse) {
        // The amplifier's current program is recalled without a question; any other slot is
        // recalled only after the operator agrees.
        bool recall = state_.currentProgram == slot;
        if (!recall)
            recall = prompts_.ask(QStringLiteral("Upload"), QStringLiteral("Do you Refresh Amplifier and interface?"),
                                  false);
        if (!recall) {
            outcome.cancelled = true;
        } else if (!RecallProgram(slot) && !broken()) {
            outcome =
                Failed(QStringLiteral("Program %1 did not arrive whole; the editors were not changed.").arg(slot));
            outcome.failedSlots = {slot};
        }
    } else if (!st.answered && !broken()) {
        outcome = Failed(QStringLiteral("No answer for slot %1.").arg(slot));
        outcome.failedSlots = {slot};
    }
    progress(100);
    progress(0);
    return finish(outcome, QStringLiteral("Upload"));
}

MemoryOutcome MemoryController::FileDown(const QString &path)
{
    return runConnected([this, &path] {
        // The row is taken before the steps run, because a memory file moves currentRow_ through
        // every slot. The status line then names the slot that was chosen.
        const int row = currentRow_;
        const MemoryOutcome outcome = fileDownSteps(path);
        // Declined or cancelled runs leave the status bar unchanged.
        if (outcome.cancelled)
            return outcome;
        if (ExtensionIs(path, kProgramFileExtension))
            showDone(programWriteText(outcome, QStringLiteral("File Down"), row,
                                      QStringLiteral("Wrote %1 to slot %2").arg(path).arg(row)));
        else
            showDone(restoreText(outcome, path));
        return outcome;
    });
}

MemoryOutcome MemoryController::fileDownSteps(const QString &path)
{
    // Only the program-file extension selects a single-record write; any other path is read as a
    // memory file.
    const MemoryOutcome outcome =
        ExtensionIs(path, kProgramFileExtension) ? programFileDown(path) : memoryFileDown(path);
    // A declined write sent nothing, so there is no refresh and no message. A cancelled name
    // dialog still goes on to refresh the row and finish.
    if (outcome.declined)
        return outcome;
    if (!path.isEmpty()) {
        link_.WaitUnlessLost(30);
        Link::ProcessMessages();
        // The row current now: after a memory file, the last one written (20).
        RefreshSlot(currentRow_);
        progress(0);
    }
    return finish(outcome, QStringLiteral("File Down"));
}

MemoryOutcome MemoryController::memoryFileDown(const QString &path)
{
    MemoryImage image;
    const FileResult read = ReadCheckedMemoryFile(path, image);
    // Nothing goes to the amplifier from a file that is not a whole memory file, or that holds
    // a value no editor produces.
    if (!read)
        return Failed(read.message);
    // The file is read and checked before the question, so a bad file is refused without asking.
    if (!confirmMemoryWrite(QStringLiteral("File Down"), image, QStringLiteral("File Down of %1").arg(path)))
        return Declined();
    return writeMemorySteps(image);
}

MemoryOutcome MemoryController::programFileDown(const QString &path)
{
    // Taken before the question and the name dialog, so the write goes to the row that was
    // selected when File Down began.
    const int row = currentRow_;
    RecordImage record;
    const FileResult read = ReadCheckedRecordFile(path, record);
    if (!read)
        return Failed(read.message);
    if (!RecordInUse(record))
        return Failed(QStringLiteral("%1 holds a blank program; nothing was written.").arg(path));
    if (!confirmSlotWrite(QStringLiteral("File Down"), row, QStringLiteral("File Down of %1").arg(path)))
        return Declined();
    MemoryOutcome outcome;
    // nameAccepted is reset so that only an accepted dialog lets the write go ahead. The dialog is
    // prefilled with the name read from the file.
    name_.nameAccepted = 0;
    name_.volumeEnabled = true;
    name_.name = ReadProgramName(path);
    prompts_.askName(name_);
    if (name_.nameAccepted == kYes)
        writeRecordSteps(record, row);
    else
        outcome.cancelled = true;
    // The row is re-read whether or not the write happened.
    RefreshSlot(row);
    return outcome;
}

void MemoryController::writeRecordSteps(RecordImage record, int slot)
{
    // The record comes in by copy, so the dialog's name can be put over its first bytes without
    // changing the caller's record.
    const auto name = NameFieldBytes(name_.name);
    showRow(slot, rows_[slot - 1].program, ProgramNameText(name));
    std::copy(name.begin(), name.end(), record.begin());
    // The record is staged in entry 1 of memoryImage_, replacing whatever that entry held from an
    // earlier memory write.
    memoryImage_[0] = record;
    WriteSlot(1, slot);
}

MemoryOutcome MemoryController::WriteProgramRecord(const RecordImage &record, int slot)
{
    // The range and blank checks apply only with a live link. Without one, runConnected reports
    // that no amplifier is connected.
    if (state_.link.linkActive == kYes && (slot < 1 || slot > kMemorySlotCount || !RecordInUse(record)))
        return Failed(QStringLiteral("nothing to write"));
    return runConnected([&] {
        SelectRow(slot);
        // No name dialog is shown here, so the record is written under whatever name name_ last
        // held.
        writeRecordSteps(record, slot);
        link_.WaitUnlessLost(30);
        Link::ProcessMessages();
        RefreshSlot(slot);
        progress(0);
        return finish(MemoryOutcome());
    });
}

MemoryOutcome MemoryController::writeMemorySteps(const MemoryImage &image)
{
    // The image is staged whole, so WriteSlot(i, i) takes each slot's own record.
    memoryImage_ = image;
    std::vector<int> notDeleted;
    for (int i = 1; i <= kMemorySlotCount && !broken(); ++i) {
        // transferSlot_ records the slot in progress so restoreText can say where a break
        // happened.
        transferSlot_ = i;
        SelectRow(i);
        // A slot written whole (or emptied) before the line broke counts as written.
        if (WriteSlot(i, i) && !broken())
            transferBlocks_ = kSlotWrittenWhole;
        const SlotState after = RefreshSlot(i);
        // A blank record in the file must leave its slot reading empty. A slot that still shows a
        // program, or does not answer, is reported as possibly not deleted.
        if (!RecordInUse(image[i - 1]) && (after.inUse || !after.answered) && !broken())
            notDeleted.push_back(i);
    }
    MemoryOutcome outcome;
    if (!notDeleted.empty()) {
        outcome = Failed(QStringLiteral("The file has no program for %1, but it may not have been deleted.")
                             .arg(SlotsWord(notDeleted)));
        outcome.failedSlots = notDeleted;
    }
    return outcome;
}

MemoryOutcome MemoryController::WriteMemory(const MemoryImage &image)
{
    return runConnected([this, &image] {
        // A declined restore sends nothing and leaves no status text.
        if (!confirmMemoryWrite(QStringLiteral("File Down"), image, QStringLiteral("The restore")))
            return Declined();
        // The empty path makes the status read "Restored N slots" without a file name.
        const MemoryOutcome outcome = finish(writeMemorySteps(image), QStringLiteral("File Down"));
        showDone(restoreText(outcome, QString()));
        return outcome;
    });
}

MemoryOutcome MemoryController::SetupDown()
{
    return runConnected([this] {
        const int r = currentRow_;
        const MemoryOutcome outcome = setupDownSteps();
        if (!outcome.cancelled)
            showDone(programWriteText(outcome, QStringLiteral("Setup Down"), r,
                                      QStringLiteral("Wrote the editors' program to slot %1").arg(r)));
        return outcome;
    });
}

MemoryOutcome MemoryController::setupDownSteps()
{
    MemoryOutcome outcome;
    const int r = currentRow_;
    // gather_ is optional. When set, it fills the gather buffer from the editors before the check.
    if (gather_)
        gather_();
    // The editors hold what a file or the amplifier gave them; a value no editor produces
    // (one the amplifier's own program held) is not written into memory.
    if (const std::optional<RecordFault> fault = CheckRecordValues(state_.gatherBuffer)) {
        outcome = Failed(QStringLiteral("The program in the editors is refused: %1. Nothing was written into slot %2.")
                             .arg(fault->text())
                             .arg(r));
        return finish(outcome, QStringLiteral("Setup Down"));
    }
    if (!confirmSlotWrite(QStringLiteral("Setup Down"), r, QStringLiteral("Setup Down of the editors' program")))
        return Declined();
    name_.nameAccepted = 0;
    name_.volumeEnabled = true;
    prompts_.askName(name_);
    if (name_.nameAccepted == kYes) {
        const auto name = NameFieldBytes(name_.name);
        // The row shows the writing mark and the new name before the write starts.
        showRow(r, QString::number(r) + QString::fromUtf8(kWritingMark), ProgramNameText(name));
        const RecordImage record = state_.gatherBuffer;
        // The editors' record and the dialog's name are passed to the transfer separately.
        const WriteAnswers answers = transfer_.WriteProgram(name, record, r, muted(), 14);
        transferBlocks_ = answers.lastSent;
        progress(100);
        link_.WaitUnlessLost(10);
        progress(0);
        // finish reports this slot if any block went unacknowledged.
        if (!answers.stored())
            unstored_.push_back(r);
    } else {
        outcome.cancelled = true;
    }
    RefreshSlot(r);
    return finish(outcome, QStringLiteral("Setup Down"));
}

MemoryOutcome MemoryController::Delete(int slot)
{
    return runConnected([this, slot] { return deleteSteps(slot); });
}

MemoryOutcome MemoryController::deleteSteps(int slot)
{
    MemoryOutcome outcome;
    // An empty slot ends without a question and without a message.
    if (!refreshBareRow(slot).inUse)
        return finish(outcome);
    if (!prompts_.ask(QStringLiteral("Delete program"), QStringLiteral("Delete this program?"), true)) {
        outcome.cancelled = true;
        return finish(outcome);
    }
    // The waits before and after the delete both use kMemoryResendWaitMs. The slot is then read
    // back to confirm it is empty.
    link_.WaitUnlessLost(kMemoryResendWaitMs);
    transfer_.DeleteSlot(slot);
    link_.WaitUnlessLost(kMemoryResendWaitMs);
    const SlotState after = RefreshSlot(slot);
    if ((after.inUse || !after.answered) && !broken()) {
        outcome = Failed(QStringLiteral("Slot %1 may not have been deleted.").arg(slot));
        outcome.failedSlots = {slot};
    }
    return finish(outcome, QStringLiteral("Delete program"));
}

MemoryOutcome MemoryController::DeleteAll()
{
    return runConnected([this] { return deleteAllSteps(); });
}

MemoryOutcome MemoryController::deleteAllSteps()
{
    MemoryOutcome outcome;
    // One question covers every slot, and answering No sends nothing.
    if (!prompts_.ask(QStringLiteral("Delete program"), QStringLiteral("Delete all program?"), true)) {
        outcome.cancelled = true;
        return finish(outcome);
    }
    progress(0);
    std::vector<int> kept;
    for (int i = 1; i <= kMemorySlotCount && !broken(); ++i) {
        // The bar shows ceil(4.8 * i): 5 after slot 1, 96 after slot 20.
        progress(Ceil(4.8 * i));
        SelectRow(i);
        transfer_.DeleteSlotAnswered(i, kDeleteAllWaitMs);
        const SlotState after = RefreshSlot(i);
        // A slot counts as kept if it still shows a program or stays silent. If the link broke,
        // the list is not reported.
        if (after.inUse || !after.answered)
            kept.push_back(i);
        link_.WaitUnlessLost(300);
        link_.WaitUnlessLost(50);
        Link::ProcessMessages();
    }
    progress(0);
    if (!kept.empty() && !broken()) {
        outcome = Failed(QStringLiteral("%1 may not have been deleted.").arg(SlotsWord(kept)));
        // SlotsWord begins in lower case, so this capitalises it: "Slot 3 may not have been
        // deleted."
        outcome.message[0] = outcome.message[0].toUpper();
        outcome.failedSlots = kept;
    }
    return finish(outcome, QStringLiteral("Delete program"));
}

// ---- Save, and the backup of the whole memory.

bool MemoryController::confirmOverwrite(const QString &path)
{
    // A path with no file behind it needs no question.
    if (!QFileInfo::exists(path))
        return true;
    return prompts_.ask(QString::fromLatin1(kSaveFileCaption),
                        path + QStringLiteral(" already exist, Overwrite this file?"), true);
}

MemoryOutcome MemoryController::SaveSlot(int slot, const QString &chosenPath)
{
    return runConnected(
        [this, slot, &chosenPath] { return saveSlotSteps(slot, WithExtension(chosenPath, kProgramFileExtension)); });
}

MemoryOutcome MemoryController::saveSlotSteps(int slot, const QString &path)
{
    MemoryOutcome outcome;
    const SlotState st = RefreshSlot(slot);
    // The slot is re-read first, so a silent slot fails before the operator is asked anything.
    if (!st.answered) {
        outcome = Failed(QStringLiteral("No answer for slot %1; %2 was not written.").arg(slot).arg(path));
        outcome.failedSlots = {slot};
        return finish(outcome, QString::fromLatin1(kSaveFileCaption));
    }
    if (!st.inUse) {
        // A blank slot is told here under its own caption. The outcome carries no message, so
        // finish does not tell it again.
        prompts_.tell(QStringLiteral("Save file..."), QStringLiteral("This Program is blank."), false);
        outcome.ok = false;
        outcome.failedSlots = {slot};
        return finish(outcome);
    }
    if (!confirmOverwrite(path)) {
        outcome.cancelled = true;
        return finish(outcome);
    }
    // Read first: the file is written only once every block arrived, and then whole.
    if (transfer_.ReadForSave(slot)) {
        const FileResult written = WriteRecordFile(path, state_.programBuffer);
        if (!written)
            outcome = Failed(written.message);
    } else if (!broken()) {
        outcome = Failed(QStringLiteral("Program %1 did not arrive whole; %2 was not written.").arg(slot).arg(path));
        outcome.failedSlots = {slot};
    }
    progress(100);
    progress(0);
    return finish(outcome, QString::fromLatin1(kSaveFileCaption));
}

MemoryOutcome MemoryController::readMemorySteps(MemoryImage &image)
{
    MemoryOutcome outcome;
    // Starts blank, so empty, silent or incomplete slots end up as blank records. Slots after a
    // link break are also left blank and are not listed as failed.
    image = BlankMemoryImage();
    for (int i = 1; i <= kMemorySlotCount && !broken(); ++i) {
        transferSlot_ = i;
        SelectRow(i);
        const SlotState st = RefreshSlot(i);
        if (!st.answered) {
            // A silent slot and an incomplete read both count as failures.
            outcome.failedSlots.push_back(i);
        } else if (st.inUse) {
            if (transfer_.ReadForSave(i))
                image[i - 1] = state_.programBuffer;
            else
                outcome.failedSlots.push_back(i);
            progress(100);
            progress(0);
        }
    }
    if (!outcome.failedSlots.empty()) {
        outcome.ok = false;
        outcome.message = QStringLiteral("The program in %1 did not arrive whole.").arg(SlotsWord(outcome.failedSlots));
    }
    return outcome;
}

MemoryOutcome MemoryController::ReadMemory(MemoryImage &image)
{
    return runConnected([this, &image] { return finish(readMemorySteps(image)); });
}

MemoryOutcome MemoryController::SaveMemory(const QString &chosenPath, std::optional<bool> saveAnyway)
{
    // The extension is added only when the chosen name has no suffix. A cancelled save leaves no
    // status text.
    return runConnected([this, &chosenPath, saveAnyway] {
        const QString path = WithExtension(chosenPath, kMemoryFileExtension);
        const MemoryOutcome outcome = saveMemorySteps(path, saveAnyway);
        if (!outcome.cancelled)
            showDone(backupText(outcome, path));
        return outcome;
    });
}

MemoryOutcome MemoryController::saveMemorySteps(const QString &path, std::optional<bool> saveAnyway)
{
    MemoryOutcome outcome;
    // The overwrite question comes before the slow read of every slot.
    if (!confirmOverwrite(path)) {
        outcome.cancelled = true;
        return finish(outcome);
    }
    MemoryImage image;
    outcome = readMemorySteps(image);
    if (broken())
        return finish(outcome, QString::fromLatin1(kSaveFileCaption));
    // saveAnyway, when given, replaces the question, so a caller without a dialog decides in
    // advance.
    if (!outcome.ok) {
        // A slot that held a program must not turn into a blank record without a word.
        const QString question =
            outcome.message + QStringLiteral(" Save the other slots anyway? (%1 would be blank in the file)")
                                  .arg(SlotsWord(outcome.failedSlots));
        const bool rest =
            saveAnyway ? *saveAnyway : prompts_.ask(QString::fromLatin1(kSaveFileCaption), question, true);
        if (!rest) {
            outcome.message += QStringLiteral(" %1 was not written.").arg(path);
            return finish(outcome, QString::fromLatin1(kSaveFileCaption));
        }
        // failedSlots is kept, so backupText still names the slots saved as blank.
        outcome.ok = true;  // the operator chose to keep the rest
        outcome.message.clear();
    }
    const FileResult written = WriteMemoryFile(path, image);
    if (!written) {
        outcome.ok = false;
        outcome.message = written.message;
    } else {
        // The amplifier holds what it holds and the file keeps it; that a restore of the file
        // will be refused is said now, not on the day it is needed.
        outcome.notice = BackupRefusalNotice(image);
    }
    return finish(outcome, QString::fromLatin1(kSaveFileCaption));
}

// ---- What a finished transfer says on the status bar.

void MemoryController::showDone(const QString &text)
{
    link_.ShowStatus(kMemoryStatusPanel, text);
}

QString MemoryController::stoppedText(const QString &what) const
{
    // StopCause and transferSlot_ give, for example, "Restore stopped at slot 5: ...".
    return QStringLiteral("%1 stopped at slot %2: %3").arg(what).arg(transferSlot_).arg(transfer_.StopCause());
}

QString MemoryController::backupText(const MemoryOutcome &outcome, const QString &path) const
{
    if (broken())
        return stoppedText(QStringLiteral("Backup")) + QStringLiteral("; %1 was not written").arg(path);
    if (!outcome.ok)
        return QStringLiteral("Backup failed: ") + outcome.message;
    QString text = QStringLiteral("Saved %1 slots to %2").arg(kMemorySlotCount).arg(path);
    // Slots listed here were saved anyway as blank, for example "; slots 3, 5 did not arrive
    // (blank in the file)".
    if (!outcome.failedSlots.empty())
        text += QStringLiteral("; %1 did not arrive (blank in the file)").arg(SlotsWord(outcome.failedSlots));
    if (!outcome.notice.isEmpty())
        text += QStringLiteral("; ") + outcome.notice;
    return text;
}

QString MemoryController::restoreText(const MemoryOutcome &outcome, const QString &path) const
{
    if (broken()) {
        // Slot by slot: the ones before the slot it was at were written whole; of that one, the
        // blocks that went out; the ones after it were not touched.
        const int at = transferSlot_;
        // Example: a break at slot 5 with transferBlocks_ = 3 gives "slots 1–4 written; slot 5
        // part-written (header and blocks 2–3 sent, 4–7 not); slots 6–20 untouched". With
        // transferBlocks_ = 100, slot 5 also counts as written.
        const int whole = transferBlocks_ == kSlotWrittenWhole ? at : at - 1;
        QStringList parts;
        parts << (whole <= 0   ? QStringLiteral("nothing written")
                  : whole == 1 ? QStringLiteral("slot 1 written")
                               : QStringLiteral("slots 1\u2013%1 written").arg(whole));
        int untouchedFrom = at + 1;
        // If no block went out, the current slot joins the untouched range, and no separate clause
        // is added for it.
        if (transferBlocks_ == 0)
            untouchedFrom = at;
        else if (transferBlocks_ != kSlotWrittenWhole)
            parts << slotCutText(at);
        if (untouchedFrom <= kMemorySlotCount)
            parts << (untouchedFrom == kMemorySlotCount
                          ? QStringLiteral("slot %1 untouched").arg(untouchedFrom)
                          : QStringLiteral("slots %1\u2013%2 untouched").arg(untouchedFrom).arg(kMemorySlotCount));
        return stoppedText(QStringLiteral("Restore")) + QStringLiteral("; ") + parts.join(QStringLiteral("; "));
    }
    if (outcome.ok)
        return path.isEmpty() ? QStringLiteral("Restored %1 slots").arg(kMemorySlotCount)
                              : QStringLiteral("Restored %1 slots from %2").arg(kMemorySlotCount).arg(path);
    return QStringLiteral("Restore failed: ") + outcome.message;
}

QString MemoryController::slotCutText(int slot) const
{
    // transferBlocks_ holds 100 for a whole slot, 0 for nothing sent, -1 for a delete sent, and
    // otherwise the number of blocks sent. For example, 3 reads "header and blocks 2–3 sent, 4–7
    // not".
    if (transferBlocks_ == kSlotWrittenWhole)
        return QStringLiteral("slot %1 written").arg(slot);
    if (transferBlocks_ == 0)
        return QStringLiteral("slot %1 untouched").arg(slot);
    if (transferBlocks_ == -1)
        return QStringLiteral("slot %1 part-written (its delete went out, not known to have arrived)").arg(slot);
    if (transferBlocks_ == 1)
        return QStringLiteral("slot %1 part-written (its header sent, blocks 2\u20137 not)").arg(slot);
    if (transferBlocks_ < kRecordBlockCount)
        return QStringLiteral("slot %1 part-written (header and blocks 2\u2013%2 sent, %3\u20137 not)")
            .arg(slot)
            .arg(transferBlocks_)
            .arg(transferBlocks_ + 1);
    return QStringLiteral("slot %1 part-written (every block sent, not every one answered)").arg(slot);
}

QString MemoryController::programWriteText(const MemoryOutcome &outcome, const QString &operation, int slot,
                                           const QString &done) const
{
    // A broken link makes the status describe how far the write to this slot got, rather than the
    // outcome's message.
    if (broken())
        return QStringLiteral("%1 stopped: %2; %3").arg(operation, transfer_.StopCause(), slotCutText(slot));
    return outcome.ok ? done : QStringLiteral("%1 failed: ").arg(operation) + outcome.message;
}

// ---- The window.

void MemoryController::Close()
{
    // refreshSteps stops its loop at its next check, after the slot it is reading.
    refreshIndex_ = kRefreshStopped;
    progress(0);
}

QString MemoryController::CurrentProgramLabel() const
{
    const int p = state_.currentProgram;
    // Empty when no current program in the range 1 to 21 is known.
    return p >= 1 && p <= kLockedProgram ? QStringLiteral("Amplifier current Program is NO.%1").arg(p) : QString();
}

}  // namespace talvo

#include "moc_MemoryController.cpp"
