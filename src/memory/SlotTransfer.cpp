/*
 * Reads, writes, deletes and recalls the amplifier's memory slots over the link. Each exchange
 * fills the shared outFrame in state_.link, sends it, waits, and then looks at the reply fields:
 * replyAddress for an acknowledgement, block(k).received for data. Begin starts a sequence's
 * watch, and each exchange reports to noteAnswer. NotePortLost, or kSilenceLimit misses in a row,
 * sets failure_, and every sequence checks Broken() between steps so it can end early. Complete
 * reads land in state_.programBuffer only when all record blocks arrived.
 */
#include "memory/SlotTransfer.h"

#include <algorithm>

#include "link/Link.h"
#include "link/PortFailure.h"
#include "link/Transfers.h"
#include "programs/Windows1252.h"
#include "state/AppState.h"

namespace talvo {

namespace {

constexpr int kInUseByte = 11;  // block 1 / record offset of inUse
constexpr int kModeByte = 10;
constexpr std::uint8_t kDeleteCommand = 200;
constexpr std::uint8_t kLinkCommand = 220;
constexpr std::uint8_t kHeaderCommand = 221;
constexpr std::uint8_t kModeCommand = 195;
constexpr std::uint8_t kSelectData = 140;
constexpr std::uint8_t kReloadData = 88;
constexpr std::uint8_t kConnectData = 100;
constexpr double kRecallPauseMs = 300;
constexpr double kSavePauseMs = 400;
constexpr double kDeleteWaitMs = 200;
constexpr double kReloadStepMs = 1000;
// Unanswered exchanges in a row (each after its resend) that mean the amplifier has gone: the
// sequence ends with a message instead of running its whole course against silence.
constexpr int kSilenceLimit = 3;

// A frequency word holding 12000 goes out as 12100. For example, bytes 0x2E 0xE0 become 0x2F 0x44.
constexpr std::uint16_t kSubstitutedFrom = 12000;
constexpr std::uint16_t kSubstitutedTo = 12100;

// Block k of a record as it goes out: the amplifier has no 12000 Hz, so the nearest crossover
// frequency it knows goes instead; and with "Mute" the channel's gain (blocks 4 and 7 start
// with it) is stored muted at -62.00 dB.
void AdaptForAmplifier(CommandFrame &f, int k, bool muted)
{
    // Positions (from 0) of the frequencies' whole-hertz words in this block.
    std::vector<int> words;
    // Words are big-endian byte pairs. For block 3, the pairs at 0–1, 9–10 and 13–14 are checked;
    // other blocks have no words to change.
    if (k == 2 || k == 5)
        words = {0, 8};
    else if (k == 3 || k == 6)
        words = {0, 9, 13};
    for (int at : words) {
        if (f.data[at] * 256 + f.data[at + 1] == kSubstitutedFrom) {
            f.data[at] = kSubstitutedTo >> 8;
            f.data[at + 1] = kSubstitutedTo & 0xFF;
        }
    }
    // The gain becomes bytes 62, 0, kSignNegative.
    if ((k == 4 || k == 7) && muted) {
        f.data[0] = 62;
        f.data[1] = 0;
        f.data[2] = kSignNegative;
    }
}

// The header block's frame for `target`, all but its mode and target.
void SetHeaderName(CommandFrame &f, const std::array<std::uint8_t, kNameSize> &name)
{
    f.command = kHeaderCommand;
    f.length = kRecordBlockSize;
    std::copy(name.begin(), name.end(), f.data.begin());
}

// Only the mode (byte 10) and the target (byte 12) vary here; bytes 11 and 13–15 are always set to
// 1.
void SetHeaderTarget(CommandFrame &f, std::uint8_t mode, int target)
{
    f.data[10] = static_cast<std::uint8_t>(ModeOf(mode));
    f.data[11] = 1;
    f.data[12] = static_cast<std::uint8_t>(target);
    f.data[13] = f.data[14] = f.data[15] = 1;
}

}  // namespace

SlotTransfer::SlotTransfer(AppState &state, Link &link) : state_(state), link_(link) {}

// ---- The watch over one sequence.

void SlotTransfer::Begin()
{
    // Clearing these keeps a failure from an earlier sequence from cutting this one short.
    failure_.clear();
    stopCause_.clear();
    silentExchanges_ = 0;
}

void SlotTransfer::NotePortLost(const PortFailure &why)
{
    failure_ = QStringLiteral("The port was lost during the transfer (%1); the transfer stopped.").arg(why.describe());
    stopCause_ = QStringLiteral("port lost");
}

void SlotTransfer::noteAnswer(bool answered)
{
    if (answered) {
        silentExchanges_ = 0;
        return;
    }
    // The isEmpty check keeps the first cause, so a lost-port message is not overwritten by the
    // silence message.
    if (++silentExchanges_ >= kSilenceLimit && failure_.isEmpty()) {
        failure_ = QStringLiteral("ID %1 stopped answering; the transfer stopped.").arg(state_.link.outFrame.address);
        stopCause_ = QStringLiteral("no answer");
    }
}

void SlotTransfer::ShowProgress(int percent) const
{
    link_.ShowProgress(std::clamp(percent, 0, kProgressStepsMax));
}

// ---- Exchanges.

bool SlotTransfer::sendAcknowledged(double waitMs)
{
    // replyAddress is zeroed first so that only a reply to this send counts. The frame is resent
    // once if nothing came back. This does not call noteAnswer; its callers do.
    LinkState &s = state_.link;
    s.reply.replyAddress = 0;
    link_.SendCommand();
    link_.WaitUnlessLost(waitMs);
    if (s.reply.replyAddress == 0 && !Broken()) {
        link_.SendCommand();
        link_.WaitUnlessLost(waitMs);
    }
    return s.reply.replyAddress != 0;
}

// Unlike sendAcknowledged, the header goes out only once.
bool SlotTransfer::sendHeader(const std::array<std::uint8_t, kNameSize> &name, std::uint8_t mode, int target)
{
    CommandFrame &f = state_.link.outFrame;
    SetHeaderName(f, name);
    SetHeaderTarget(f, mode, target);
    state_.link.reply.replyAddress = 0;
    link_.SendCommand();
    link_.WaitUnlessLost(kMemoryResendWaitMs);
    return state_.link.reply.replyAddress != 0;
}

bool SlotTransfer::requestTwice(int k, int n, double pauseMs)
{
    if (Broken())
        return false;
    RequestBlock(link_, k, n);
    link_.WaitUnlessLost(pauseMs);
    if (state_.link.reply.block(k).received != kYes && !Broken()) {
        RequestBlock(link_, k, n);
        link_.WaitUnlessLost(pauseMs);
    }
    const bool arrived = state_.link.reply.block(k).received == kYes;
    noteAnswer(arrived);
    return arrived;
}

// The blocks are laid end to end, block k at offset kRecordBlockSize*(k-1). If any block is
// missing, programBuffer is left as it was.
bool SlotTransfer::takeRecordBlocks()
{
    RecordImage record{};
    for (int k = 1; k <= kRecordBlockCount; ++k) {
        const ProgramBlock &b = state_.link.reply.block(k);
        if (b.received != kYes)
            return false;
        std::copy(b.bytes.begin(), b.bytes.end(), record.begin() + kRecordBlockSize * (k - 1));
    }
    state_.programBuffer = record;
    return true;
}

// ---- Reading.

SlotState SlotTransfer::ReadState(int n)
{
    // Block 1 is blanked first, so an answer left over from another slot cannot pass for this one.
    ProgramBlock &b1 = state_.link.reply.block(1);
    b1.received = 0;
    b1.bytes.fill(0);
    RequestBlock(link_, 1, n);
    // If the reply already arrived during RequestBlock, a 1 ms wait is enough. Otherwise the code
    // waits and requests once more, and the result is whatever has arrived when that request
    // returns.
    if (b1.received == kYes) {
        link_.WaitUnlessLost(1);
    } else {
        link_.WaitUnlessLost(kMemoryResendWaitMs);
        if (!Broken())
            RequestBlock(link_, 1, n);
    }
    SlotState result;
    result.answered = b1.received == kYes;
    // The name is decoded as Windows-1252 from the first kNameSize bytes, and only when the in-use
    // byte is nonzero.
    if (result.answered && b1.bytes[kInUseByte] != 0) {
        result.inUse = true;
        result.name = Windows1252ToString(QByteArrayView(reinterpret_cast<const char *>(b1.bytes.data()), kNameSize));
    }
    noteAnswer(result.answered);
    return result;
}

bool SlotTransfer::ReadSlot(int n, double pauseMs, const BlockProgress &progress)
{
    for (int k = 1; k <= kRecordBlockCount; ++k)
        state_.link.reply.block(k).received = 0;
    // Block 2 is read last. progress receives the block number, not the step.
    for (int k : {1, 3, 4, 5, 6, 7, 2}) {
        requestTwice(k, n, pauseMs);
        if (Broken())
            return false;
        if (progress)
            progress(k);
    }
    return takeRecordBlocks();
}

bool SlotTransfer::ReadForSave(int slot)
{
    // Indexed by block number (index 0 unused). In the read order 1,3,4,5,6,7,2 the bar reads
    // 15,30,45,60,70,80,90.
    static const int kSaveProgress[8] = {0, 15, 90, 30, 45, 60, 70, 80};  // by block number
    const bool ok = ReadSlot(slot, kSavePauseMs, [this](int k) { ShowProgress(kSaveProgress[k]); });
    if (Broken())
        return false;
    // After the read, the link command with connect data is sent. Thirty 1 ms waits with message
    // pumping follow. The read's result is returned whether or not this is answered.
    state_.link.outFrame.set(kLinkCommand, {kConnectData});
    sendAcknowledged(100);
    Link::ProcessMessages();
    for (int i = 0; i < 30; ++i) {
        link_.WaitUnlessLost(1);
        Link::ProcessMessages();
    }
    return ok;
}

int SlotTransfer::RunningProgram()
{
    RequestStatus(link_);
    const ProgramBlock &status = state_.link.reply.statusBlock();
    // Byte 2 of the status block is taken as the program number; the result is 0 when no status
    // arrived.
    return status.received == kYes ? status.bytes[2] : 0;
}

// ---- Writing.

std::vector<int> SlotTransfer::WriteRecordBlocks(const RecordImage &record, bool muted, const BlockProgress &progress)
{
    std::vector<int> unanswered;
    CommandFrame &f = state_.link.outFrame;
    // Block 1 travels as the header. Block k goes with command 220+k (222 to 227), following the
    // header's 221.
    for (int k = 2; k <= kRecordBlockCount; ++k) {
        if (Broken())
            break;
        const RecordBlockBytes block = RecordBlock(record, k);
        f.command = static_cast<std::uint8_t>(220 + k);
        f.length = kRecordBlockSize;
        std::copy(block.begin(), block.end(), f.data.begin());
        AdaptForAmplifier(f, k, muted);
        const bool answered = sendAcknowledged(kMemoryResendWaitMs);
        if (!answered)
            unanswered.push_back(k);
        noteAnswer(answered);
        Link::ProcessMessages();
        if (progress)
            progress(k);
    }
    return unanswered;
}

WriteAnswers SlotTransfer::WriteProgram(const std::array<std::uint8_t, kNameSize> &name, const RecordImage &record,
                                        int slot, bool muted, int percentPerBlock)
{
    WriteAnswers answers;
    // The mode comes from byte kModeByte of the record.
    answers.header = sendHeader(name, record[kModeByte], slot);
    answers.lastSent = 1;
    noteAnswer(answers.header);
    ShowProgress(0);
    // lastSent stays 1 (the header) if the sequence breaks before block 2. For example,
    // percentPerBlock 10 shows 70 after block 7.
    int lastSent = 1;
    answers.unanswered = WriteRecordBlocks(record, muted, [this, percentPerBlock, &lastSent](int k) {
        lastSent = k;
        ShowProgress(percentPerBlock * k);
    });
    answers.lastSent = lastSent;
    return answers;
}

WriteAnswers SlotTransfer::DownloadCurrent(const std::array<std::uint8_t, kNameSize> &name, const RecordImage &record,
                                           bool muted)
{
    CommandFrame &f = state_.link.outFrame;
    // The name is set, and the target follows after a 300 ms wait. Unlike WriteProgram, this
    // header is resent once if unanswered.
    SetHeaderName(f, name);
    link_.WaitUnlessLost(300);
    SetHeaderTarget(f, record[kModeByte], kCurrentProgramSlot);
    WriteAnswers answers;
    answers.header = sendAcknowledged(kMemoryResendWaitMs);
    noteAnswer(answers.header);
    ShowProgress(10);
    // Progress runs 10, then 10 to 35 over blocks 2–7, then 40 to 70 through the reload, then 100,
    // and finally resets to 0.
    answers.unanswered = WriteRecordBlocks(record, muted, [this](int k) { ShowProgress(5 * k); });
    reload(40, {45, 50, 55, 60}, 70);
    reconnect();
    ShowProgress(100);
    Link::ProcessMessages();
    link_.WaitUnlessLost(300);
    ShowProgress(100);
    Link::ProcessMessages();
    ShowProgress(0);
    return answers;
}

void SlotTransfer::SendModeOf(const RecordImage &record)
{
    // The mode frame is sent without checking for an acknowledgement.
    state_.link.outFrame.set(kModeCommand, {static_cast<std::uint8_t>(ModeOf(record[kModeByte]))});
    link_.SendCommand();
    link_.WaitUnlessLost(100);
}

// ---- Deleting.

void SlotTransfer::DeleteSlot(int slot)
{
    // Clearing replyAddress means only an answer to this delete counts. There is no wait here; the
    // callers wait.
    state_.link.outFrame.set(kDeleteCommand, {static_cast<std::uint8_t>(slot)});
    state_.link.reply.replyAddress = 0;
    link_.SendCommand();
}

// Sends once more when no reply came. This does not report to noteAnswer.
void SlotTransfer::DeleteSlotAnswered(int slot, double waitMs)
{
    DeleteSlot(slot);
    link_.WaitUnlessLost(waitMs);
    if (state_.link.reply.replyAddress == 0) {
        link_.SendCommand();
        link_.WaitUnlessLost(waitMs);
    }
}

void SlotTransfer::DeleteSlotTwice(int slot)
{
    // The delete is always sent twice. A reply to either send counts as one answered exchange.
    DeleteSlot(slot);
    link_.WaitUnlessLost(kDeleteWaitMs);
    bool answered = state_.link.reply.replyAddress != 0;
    link_.SendCommand();
    link_.WaitUnlessLost(kDeleteWaitMs);
    answered = answered || state_.link.reply.replyAddress != 0;
    // Whether the slot is empty now is for the refresh after it to tell: its 200 ms leave the
    // delete's reply little room.
    noteAnswer(answered);
}

// ---- Recalling.

void SlotTransfer::readRecallBlocks(int slot)
{
    ReplyFields &reply = state_.link.reply;
    // Blocks 1 to 8 are cleared, including block 8, which is not part of the record.
    for (int k = 1; k <= 8; ++k)
        reply.block(k).received = 0;
    const std::array<int, 6> order{1, 3, 4, 5, 6, 7};
    const std::array<int, 6> steps{5, 10, 15, 20, 25, 30};
    for (std::size_t i = 0; i < order.size(); ++i) {
        requestTwice(order[i], slot, kRecallPauseMs);
        ShowProgress(steps[i]);
    }
    // The live gains: from the running program, else from the slot.
    if (!Broken()) {
        // This exchange is not reported to noteAnswer, so a miss here does not count toward the
        // silence limit.
        RequestBlock(link_, 8, kRunningProgram);
        link_.WaitUnlessLost(kRecallPauseMs);
        if (reply.block(8).received != kYes && !Broken()) {
            RequestBlock(link_, 8, slot);
            link_.WaitUnlessLost(kRecallPauseMs);
        }
    }
    ShowProgress(35);
    // Block 2 comes last, taking progress from 35 to 40.
    requestTwice(2, slot, kRecallPauseMs);
    ShowProgress(40);
}

RecallEnd SlotTransfer::Recall(int slot)
{
    ShowProgress(0);
    readRecallBlocks(slot);
    if (Broken())
        return RecallEnd::CutShort;

    // Selects the slot with the link command. The reload then takes progress from 50 to 90.
    state_.link.outFrame.set(kLinkCommand, {kSelectData, static_cast<std::uint8_t>(slot)});
    link_.SendCommand();
    link_.WaitUnlessLost(kRecallPauseMs);
    ShowProgress(45);
    reload(50, {55, 60, 70, 80}, 90);
    reconnect();
    if (Broken())
        return RecallEnd::CutShort;
    // status is a reference, so after RequestStatus it shows the fresh block. currentProgram
    // changes only when a status arrived.
    const ProgramBlock &status = state_.link.reply.statusBlock();
    RequestStatus(link_);
    link_.WaitUnlessLost(10);
    if (status.received == kYes)
        state_.currentProgram = status.bytes[2];
    for (int i = 0; i < 30; ++i) {
        link_.WaitUnlessLost(1);
        Link::ProcessMessages();
    }
    // Whole needs an unbroken run and all record blocks, which then sit in programBuffer. Block 8
    // is not part of the record.
    return !Broken() && takeRecordBlocks() ? RecallEnd::Whole : RecallEnd::NotWhole;
}

// Sends the reload without waiting for an answer, then spends about five 1 s steps, pumping
// messages while progress moves through `steps`.
void SlotTransfer::reload(int firstProgress, const std::array<int, 4> &steps, int lastProgress)
{
    if (Broken())
        return;
    state_.link.linkActive = kYes;
    state_.link.outFrame.set(kLinkCommand, {kReloadData});
    link_.SendCommand();
    ShowProgress(firstProgress);
    link_.WaitUnlessLost(kReloadStepMs);
    for (int i = 0; i < 6; ++i)
        Link::ProcessMessages();
    for (int p : steps) {
        ShowProgress(p);
        link_.WaitUnlessLost(kReloadStepMs);
        Link::ProcessMessages();
    }
    ShowProgress(lastProgress);
}

// The connect frame is sent twice, 100 ms apart, without looking for a reply.
void SlotTransfer::reconnect()
{
    if (Broken())
        return;
    state_.link.linkActive = kYes;
    state_.link.outFrame.set(kLinkCommand, {kConnectData});
    link_.SendCommand();
    link_.WaitUnlessLost(100);
    link_.SendCommand();
}

}  // namespace talvo
