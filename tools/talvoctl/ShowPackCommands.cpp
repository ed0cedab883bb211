// talvoctl show / pack: program (.VKP) and memory (.DMP) files as text or JSON, and back.

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CliSupport.h"
#include "Commands.h"
#include "editors/CrossoverTable.h"
#include "editors/LimiterScale.h"
#include "memory/MemoryFile.h"
#include "programs/ProgramFile.h"
#include "programs/ProgramJson.h"
#include "programs/ProgramRecord.h"
#include "programs/RecordCheck.h"
#include "programs/Windows1252.h"

namespace talvo::cli {

namespace {

QString Number(double value)
{
    return QString::number(value, 'g', 12);
}

// The sign is always written, with two decimals. For example, -3 gives "-3.00 dB" and 0 gives
// "+0.00 dB".
QString SignedDb(double value)
{
    return QString::asprintf("%+.2f dB", value);
}

// Uppercase two-digit hex, separated by spaces. For example, {0x0A, 0xFF} gives "0A FF", and a
// count of 0 gives an empty string.
QString Hex(const std::uint8_t *bytes, int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += u' ';
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

// The mode as the program shows it and sends it; a byte above 2 is Stereo, and says its byte.
QString ModeText(int mode)
{
    switch (ModeOf(static_cast<std::uint8_t>(mode))) {
    case Mode::Bridge:
        return QStringLiteral("Bridge");
    case Mode::Mono:
        return QStringLiteral("Mono");
    case Mode::Stereo:
        break;
    }
    // Only byte 0 shows as plain "Stereo". Any other byte that `ModeOf` maps to stereo shows its
    // value, for example "Stereo (byte 7)".
    return mode == 0 ? QStringLiteral("Stereo") : QStringLiteral("Stereo (byte %1)").arg(mode);
}

// The name as text, with control characters (a NUL-filled name, say) written as \xNN so that
// the terminal shows them instead of acting on them.
QString NameText(const std::array<std::uint8_t, kNameSize> &name)
{
    QString text;
    for (const QChar c : ProgramNameText(name)) {
        // C0 controls, DEL and the C1 range are escaped. For example, NUL gives "\x00" and 0x9B
        // gives "\x9B".
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            text += QStringLiteral("\\x") + QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            text += c;
    }
    return text;
}

QString FrequencyText(double freq)
{
    return Number(freq) + QStringLiteral(" Hz");
}

QString FilterText(const CrossoverFilter &filter)
{
    // A null result from `SlopeTypeText` means the slope has no text, so its number is shown
    // instead.
    const char *slope = SlopeTypeText(filter.slope);
    QString text = slope ? QString::fromLatin1(slope) : QStringLiteral("unknown slope (%1)").arg(filter.slope);
    text += QStringLiteral(", ") + FrequencyText(filter.freq);
    // A frequency `CrossoverIndexOf` cannot place is still shown, with a note that it is not a
    // table value.
    if (CrossoverIndexOf(filter.freq) < 0)
        text += QStringLiteral(" (not a crossover table value)");
    return text;
}

QString LimiterText(const ChannelSettings &ch)
{
    QString threshold;
    // `kLimiterOff` means off. Values from 0 up to `kLimiterOff` - 1 are slider positions
    // converted to dB. Any other byte is shown raw.
    if (ch.limitThreshold == kLimiterOff)
        threshold = QStringLiteral("off");
    else if (ch.limitThreshold >= 0 && ch.limitThreshold < kLimiterOff)
        threshold = QStringLiteral("threshold %1 dB").arg(LimiterThresholdDb(ch.limitThreshold));
    else
        threshold = QStringLiteral("unknown threshold byte %1").arg(ch.limitThreshold);
    return QStringLiteral("%1, hold %2 ms, attack %3 dB/s, decay %4 dB/s")
        .arg(threshold)
        .arg(ch.hold)
        .arg(ch.attack)
        .arg(ch.decay);
}

QString PhaseText(int phase)
{
    if (phase == 0)
        return QStringLiteral("normal");
    if (phase == 180)
        return QStringLiteral("inverted (180)");
    return QStringLiteral("unknown (%1)").arg(phase);
}

// The title is printed at `indent`, and its lines two spaces deeper. There is one line per PEQ
// band, then filters, gain, delay, limiter and phase.
void PrintChannel(QTextStream &out, const QString &title, const ChannelSettings &ch, const QString &indent)
{
    const QString in = indent + QStringLiteral("  ");
    out << indent << title << '\n';
    for (int i = 0; i < kBandCount; ++i) {
        // Band gain is signed with two decimals and Q has two decimals. ", FLAT" is appended when
        // the band's flat flag is set.
        out << in
            << QStringLiteral("PEQ %1      %2, %3, Q %4%5")
                   .arg(i + 1)
                   .arg(FrequencyText(ch.peq[i].freq), SignedDb(ch.peq[i].gain))
                   .arg(ch.peq[i].q, 0, 'f', 2)
                   .arg(ch.flat[i] ? QStringLiteral(", FLAT") : QString())
            << '\n';
    }
    out << in << "High pass  " << FilterText(ch.highPass) << '\n';
    out << in << "Low pass   " << FilterText(ch.lowPass) << '\n';
    // A muted channel still shows its stored gain in parentheses.
    out << in << "Gain       " << (ch.muted() ? QStringLiteral("muted (%1)").arg(SignedDb(ch.gain)) : SignedDb(ch.gain))
        << '\n';
    out << in << "Delay      " << QString::number(ch.delay, 'f', 2) << " ms\n";
    out << in << "Limiter    " << LimiterText(ch) << '\n';
    out << in << "Phase      " << PhaseText(ch.phase) << '\n';
}

// Decodes the record once, then prints name, mode, header fields and both channels at the given
// indent.
void PrintRecord(QTextStream &out, const RecordImage &record, const QString &indent)
{
    const Program p = DecodeProgram(record);
    out << indent << "Name       \"" << NameText(p.name) << "\"\n";
    out << indent << "Mode       " << ModeText(p.mode) << '\n';
    // Exactly three bytes of `headerTail` are shown, in hex.
    out << indent
        << QStringLiteral("In use %1, program number %2, header tail %3")
               .arg(p.inUse)
               .arg(p.programNumber)
               .arg(Hex(p.headerTail.data(), 3))
        << '\n';
    PrintChannel(out, QStringLiteral("LEFT (IN A -> OUT 1)"), p.left, indent);
    PrintChannel(out, QStringLiteral("RIGHT (IN B -> OUT 2)"), p.right, indent);
}

// Slots are numbered from 1. A slot not in use shows only the name held in its first `kNameSize`
// bytes. A slot in use is printed in full, two spaces in.
void PrintMemory(QTextStream &out, const MemoryImage &image)
{
    for (int i = 0; i < kMemorySlotCount; ++i) {
        const RecordImage &record = image[i];
        if (!RecordInUse(record)) {
            std::array<std::uint8_t, kNameSize> name;
            std::copy_n(record.begin(), kNameSize, name.begin());
            out << QStringLiteral("Slot %1: empty (name \"%2\")").arg(i + 1).arg(NameText(name)) << '\n';
            continue;
        }
        out << QStringLiteral("Slot %1:").arg(i + 1) << '\n';
        PrintRecord(out, record, QStringLiteral("  "));
    }
}

// A folder named as the file is bad input (refused), not a file that failed to read.
bool RefuseFolder(const char *command, const QString &path, QTextStream &err)
{
    // Returns false for anything that is not a folder, including a path that does not exist. The
    // later open then reports that as a read failure.
    if (!QFileInfo(path).isDir())
        return false;
    err << "talvoctl " << command << ": " << path << " is a folder, not a file\n";
    return true;
}

// Every slot goes into the array in order, whether in use or not. This `{"slots": [...]}` shape is
// the one `pack` reads back.
QJsonObject MemoryToJson(const MemoryImage &image)
{
    QJsonArray slotArray;
    for (const RecordImage &record : image)
        slotArray.append(RecordToJson(record));
    return QJsonObject{{QStringLiteral("slots"), slotArray}};
}

// Both end in a newline because they are written straight after a problem line.
const char kShowUsage[] = "usage: talvoctl show [--json] FILE\n";
const char kPackUsage[] = "usage: talvoctl pack FILE.json OUT\n";

// A file name never starts with a dash here: "-x" is an option these commands do not know.
bool UnknownShortOption(const QStringList &files, QString &problem)
{
    for (const QString &file : files) {
        // A lone "-" has size 1 and passes as a file name.
        if (file.startsWith(u'-') && file.size() > 1) {
            problem = QStringLiteral("unknown option '%1'").arg(file);
            return true;
        }
    }
    return false;
}

}  // namespace

// Decides the file's kind by its length alone: a program record or a whole memory file, as text or
// `--json`. Bad input exits refused, and a failed open or read exits failed.
int RunShowCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (HelpAsked(args, out, kShowUsage))
        return kExitOk;
    QString problem;
    const std::optional<CommandLine> line = ParseCommandLine(args, {{}, {QStringLiteral("--json")}, true}, problem);
    const QStringList files = line ? line->positional : QStringList();
    if (!problem.isEmpty() || UnknownShortOption(files, problem)) {
        err << "talvoctl show: " << problem << '\n' << kShowUsage;
        return kExitRefused;
    }
    const bool json = line->flag(QStringLiteral("--json"));
    // Exactly one file is accepted. None, or several, prints the usage.
    if (files.size() != 1) {
        err << kShowUsage;
        return kExitRefused;
    }
    const QString &path = files.first();
    if (RefuseFolder("show", path, err))
        return kExitRefused;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "talvoctl show: cannot read " << path << ": " << file.errorString() << '\n';
        return kExitFailed;
    }
    // The length alone tells the kind; read one byte more than the longest so that a longer
    // file is recognised without loading all of it.
    const QByteArray bytes = file.read(kMemoryFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        err << "talvoctl show: cannot read " << path << ": " << file.errorString() << '\n';
        return kExitFailed;
    }
    // A pipe has no size, so the bytes read decide. Otherwise the larger of size and bytes read is
    // used. For example, a file longer than a memory file reads `kMemoryFileSize` + 1 bytes,
    // matches neither length, and is refused with its real length.
    const qint64 length = file.isSequential() ? bytes.size() : std::max<qint64>(file.size(), bytes.size());
    if (length == kRecordSize) {
        RecordImage record;
        // Exactly `kRecordSize` bytes are copied, matching the length checked above.
        std::copy_n(bytes.constData(), kRecordSize, record.begin());
        if (json)
            out << QJsonDocument(RecordToJson(record)).toJson(QJsonDocument::Indented);
        else
            PrintRecord(out, record, QString());
        return kExitOk;
    }
    if (length == kMemoryFileSize) {
        MemoryImage image;
        MemoryImageFromBytes(bytes, image);
        if (json)
            out << QJsonDocument(MemoryToJson(image)).toJson(QJsonDocument::Indented);
        else
            PrintMemory(out, image);
        return kExitOk;
    }
    // The message names the file's length and both accepted lengths.
    err << "talvoctl show: " << path << " is " << length << " bytes long; expected " << kRecordSize
        << " (program file) or " << kMemoryFileSize << " (memory file)\n";
    return kExitRefused;
}

// Reads one JSON file, picks memory or record by the "slots" key, converts and checks the values,
// and writes OUT. Bad input is refused. A failed read or write exits failed, except a non-regular
// OUT, which is refused.
int RunPackCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (HelpAsked(args, out, kPackUsage))
        return kExitOk;
    QString problem;
    const std::optional<CommandLine> line = ParseCommandLine(args, {{}, {}, true}, problem);
    const QStringList files = line ? line->positional : QStringList();
    if (!problem.isEmpty() || UnknownShortOption(files, problem)) {
        err << "talvoctl pack: " << problem << '\n' << kPackUsage;
        return kExitRefused;
    }
    // Exactly two names are needed, the JSON file first and OUT second.
    if (files.size() != 2) {
        err << kPackUsage;
        return kExitRefused;
    }
    const QString &jsonPath = files[0];
    const QString &outPath = files[1];
    if (RefuseFolder("pack", jsonPath, err))
        return kExitRefused;

    QFile file(jsonPath);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "talvoctl pack: cannot read " << jsonPath << ": " << file.errorString() << '\n';
        return kExitFailed;
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        err << "talvoctl pack: cannot read " << jsonPath << ": " << file.errorString() << '\n';
        return kExitFailed;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    // The error text is followed by its byte offset in the file.
    if (parseError.error != QJsonParseError::NoError) {
        err << "talvoctl pack: " << jsonPath << ": not valid JSON: " << parseError.errorString() << " at offset "
            << parseError.offset << '\n';
        return kExitRefused;
    }
    if (!doc.isObject()) {
        err << "talvoctl pack: " << jsonPath << ": expected a JSON object (a record, or {\"slots\": [...]})\n";
        return kExitRefused;
    }
    const QJsonObject top = doc.object();

    QString error;
    FileResult written;
    // The presence of "slots" alone selects a memory file. Any other top-level key beside it is
    // refused.
    if (top.contains(QStringLiteral("slots"))) {
        for (auto it = top.begin(); it != top.end(); ++it) {
            if (it.key() != QLatin1String("slots")) {
                err << "talvoctl pack: " << it.key() << ": unknown key (a memory file has only \"slots\")\n";
                return kExitRefused;
            }
        }
        const QJsonValue slotsValue = top.value(QStringLiteral("slots"));
        // The array must hold exactly `kMemorySlotCount` entries, no more and no fewer.
        if (!slotsValue.isArray() || slotsValue.toArray().size() != kMemorySlotCount) {
            err << "talvoctl pack: slots: must be an array of " << kMemorySlotCount << " records\n";
            return kExitRefused;
        }
        const QJsonArray slotArray = slotsValue.toArray();
        MemoryImage image;
        for (int i = 0; i < kMemorySlotCount; ++i) {
            // The prefix, for example "slots[3].", is passed to `RecordFromJson` so its errors
            // name the slot. `chopped(1)` drops the dot to give "slots[3]".
            const QString prefix = QStringLiteral("slots[%1].").arg(i);
            if (!slotArray.at(i).isObject()) {
                err << "talvoctl pack: " << prefix.chopped(1) << ": must be an object\n";
                return kExitRefused;
            }
            const std::optional<RecordImage> record = RecordFromJson(slotArray.at(i).toObject(), &error, prefix);
            if (!record) {
                err << "talvoctl pack: " << error << '\n';
                return kExitRefused;
            }
            image[i] = *record;
        }
        // Values no editor produces are refused, as every reader of a memory file refuses them.
        if (const std::optional<SlotFault> bad = CheckMemoryValues(image)) {
            // `slot` is taken as 1-based here, so subtracting 1 gives the same index the prefixes
            // above use. Slot 1 prints as "slots[0].".
            err << "talvoctl pack: " << QStringLiteral("slots[%1].").arg(bad->slot - 1) << bad->fault.text() << '\n';
            return kExitRefused;
        }
        // Reached only when every slot has converted and passed the value check, so a bad slot
        // writes nothing.
        written = WriteMemoryFile(outPath, image);
    } else {
        const std::optional<RecordImage> record = RecordFromJson(top, &error);
        if (!record) {
            err << "talvoctl pack: " << error << '\n';
            return kExitRefused;
        }
        // A single record gets the same value check before anything is written.
        if (const std::optional<RecordFault> fault = CheckRecordValues(*record)) {
            err << "talvoctl pack: " << fault->text() << '\n';
            return kExitRefused;
        }
        written = WriteRecordFile(outPath, *record);
    }
    if (!written) {
        err << "talvoctl pack: " << written.message << '\n';
        // A device, a named pipe or a folder at OUT is refused: nothing there was replaced.
        return written.status == FileResult::Status::NotRegularFile ? kExitRefused : kExitFailed;
    }
    return kExitOk;
}

}  // namespace talvo::cli
