/*
 * Keeps the device list file as an IniDocument held in doc_. Helpers read the file after checking
 * its type and size, and report one of three outcomes: Ok, Missing or Failed. Numbers are read
 * leniently and fall back to defaults, and saves go through WriteFileAtomically. Open initialises
 * a missing file, or one without [count], and saves it. Reload only reads the file again.
 * WriteSlot checks the entry, reads the file again, changes one slot on a copy, saves it, and only
 * then replaces doc_. Entry and Entries read from doc_ and never from the file.
 */
#include "devices/DeviceList.h"
#include "programs/ProgramFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace talvo {

namespace {

const QString kCountSection = QStringLiteral("count");
const QString kCountKey = QStringLiteral("no");
const QString kViKey = QStringLiteral("vi");
const QString kNameKey = QStringLiteral("name");
const QString kIdKey = QStringLiteral("id");
const QString kSubIdKey = QStringLiteral("subid");
// The name Open gives to each slot it has to create.
const QString kNewSlotName = QStringLiteral("VELK");

// The list is a few kilobytes; anything far larger is not a device list and is not loaded.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

// The error pointer is optional; a null pointer means the caller wants no text.
void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The text is trimmed and read in base 10. " 12 " gives 12. "0x1f", "abc" and a missing key give
// nullopt.
std::optional<int> ParseInt(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int value = text->trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

int ReadRanged(const IniDocument &doc, const QString &section, const QString &key, int max)
{
    const std::optional<int> value = ParseInt(doc.Value(section, key));
    // An unreadable or out-of-range value reads as 1. With max 255, "300" gives 1, "0" gives 1,
    // and "7" gives 7.
    return (value && *value >= 1 && *value <= max) ? *value : 1;
}

// A number counts as true when it is nonzero, so "2" is true and "0" is false. Other text is true
// only if it is "true" in any case, so "yes" is false. A missing key is false.
bool ReadBool(const IniDocument &doc, const QString &section, const QString &key)
{
    const std::optional<QString> text = doc.Value(section, key);
    if (!text)
        return false;
    if (const std::optional<int> number = ParseInt(text))
        return *number != 0;
    return text->trimmed().compare(u"true", Qt::CaseInsensitive) == 0;
}

enum class ReadResult { Ok, Missing, Failed };

// Missing is returned only when nothing exists at the path. doc is assigned only on Ok.
ReadResult ReadDocument(const QString &path, IniDocument &doc, QString *error)
{
    const QFileInfo info(path);
    if (!info.exists())
        return ReadResult::Missing;
    if (info.isDir()) {
        SetError(error, QStringLiteral("Cannot read the device list %1: it is a directory").arg(path));
        return ReadResult::Failed;
    }
    if (!info.isFile()) {
        // A named pipe or a device: opening it to read could wait for ever.
        SetError(error, QStringLiteral("Cannot read the device list %1: it is not a regular file").arg(path));
        return ReadResult::Failed;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(error, QStringLiteral("Cannot read the device list %1: %2").arg(path, file.errorString()));
        return ReadResult::Failed;
    }
    const QByteArray bytes = ReadAtMost(file, kMaxFileSize);
    // A read error is checked on its own, apart from the open, so a read that stopped part way is
    // not parsed.
    if (file.error() != QFileDevice::NoError) {
        SetError(error, QStringLiteral("Cannot read the device list %1: %2").arg(path, file.errorString()));
        return ReadResult::Failed;
    }
    // A read longer than kMaxFileSize is refused rather than parsed.
    if (bytes.size() > kMaxFileSize) {
        SetError(error, QStringLiteral("Cannot read the device list %1: the file is too large").arg(path));
        return ReadResult::Failed;
    }
    doc = IniDocument::Parse(bytes);
    return ReadResult::Ok;
}

bool SaveDocument(const QString &path, const IniDocument &doc, QString *error)
{
    const FileResult result = WriteFileAtomically(path, doc.Serialize());
    if (!result)
        SetError(error, QStringLiteral("Cannot save the device list: %1").arg(result.message));
    return result.ok();
}

// The four keys of a slot in the order a new file lists them.
bool SetSlot(IniDocument &doc, int slot, const DeviceEntry &entry)
{
    // The section is the slot number in decimal: slot 7 is "[7]". The chain stops at the first
    // SetValue that fails and can leave the earlier keys already changed, which is why WriteSlot
    // works on a copy.
    const QString section = QString::number(slot);
    return doc.SetValue(section, kViKey, entry.vi ? QStringLiteral("1") : QStringLiteral("0")) &&
           doc.SetValue(section, kNameKey, entry.name) && doc.SetValue(section, kIdKey, QString::number(entry.id)) &&
           doc.SetValue(section, kSubIdKey, QString::number(entry.subid));
}

bool ValidSlot(int slot)
{
    return slot >= 1 && slot <= kDeviceSlotCount;
}

}  // namespace

QString DeviceListPath(const QString &installDir)
{
    // With no directory the path is the root path followed by the file name, for example
    // "/DSPdevi.ini" where the root is "/".
    if (installDir.isEmpty())
        return QDir::rootPath() + QLatin1String(kDeviceListFileName);
    return QDir(installDir).filePath(QLatin1String(kDeviceListFileName));
}

DeviceList::DeviceList(QString path) : path_(std::move(path)) {}

bool DeviceList::Open(QString *error)
{
    IniDocument doc;
    const ReadResult read = ReadDocument(path_, doc, error);
    if (read == ReadResult::Failed) {
        // Never initialise over a file we could not read: that would wipe the operator's list.
        doc_ = IniDocument();
        return false;
    }
    if (doc.HasSection(kCountSection)) {
        doc_ = std::move(doc);
        return true;
    }
    // Not initialised yet. A missing file gets the full new contents; a hand-made file without
    // [count] keeps every slot it has and only gains what is missing.
    doc.SetValue(kCountSection, kCountKey, QStringLiteral("0"));
    // Each created slot is empty (vi=0) and is named kNewSlotName, with id 1 and subid 1.
    const DeviceEntry blank{false, kNewSlotName, 1, 1};
    for (int slot = 1; slot <= kDeviceSlotCount; ++slot)
        if (!doc.HasSection(QString::number(slot)))
            SetSlot(doc, slot, blank);
    doc_ = std::move(doc);
    // doc_ already holds the initialised list, so it stays usable even if this save fails and Open
    // returns false.
    return SaveDocument(path_, doc_, error);
}

bool DeviceList::Reload(QString *error)
{
    IniDocument doc;
    // Unlike Open, a missing file is an error here and nothing is written. On both failures doc_
    // keeps its previous contents.
    switch (ReadDocument(path_, doc, error)) {
    case ReadResult::Ok:
        doc_ = std::move(doc);
        return true;
    case ReadResult::Missing:
        SetError(error, QStringLiteral("The device list %1 does not exist").arg(path_));
        return false;
    case ReadResult::Failed:
        return false;
    }
    return false;
}

DeviceEntry DeviceList::Entry(int slot) const
{
    // The default entry has vi false, the name "Device", and id and subid 1. A slot outside 1..255
    // returns it unchanged.
    DeviceEntry entry;
    if (!ValidSlot(slot))
        return entry;
    const QString section = QString::number(slot);
    entry.vi = ReadBool(doc_, section, kViKey);
    // An absent name key keeps "Device"; a name key present but empty gives an empty name.
    if (std::optional<QString> name = doc_.Value(section, kNameKey))
        entry.name = *name;
    entry.id = ReadRanged(doc_, section, kIdKey, kDeviceIdMax);
    entry.subid = ReadRanged(doc_, section, kSubIdKey, kDeviceSubIdMax);
    return entry;
}

std::array<DeviceEntry, kDeviceSlotCount> DeviceList::Entries() const
{
    std::array<DeviceEntry, kDeviceSlotCount> entries;
    for (int slot = 1; slot <= kDeviceSlotCount; ++slot)
        entries[static_cast<size_t>(slot - 1)] = Entry(slot);
    return entries;
}

bool DeviceList::WriteSlot(int slot, const DeviceEntry &entry, QString *error)
{
    if (!ValidSlot(slot)) {
        SetError(error, QStringLiteral("Device slot %1 is outside 1..%2").arg(slot).arg(kDeviceSlotCount));
        return false;
    }
    // Every check runs before the file is touched, so a refused entry changes nothing on disk or
    // in doc_.
    if (entry.id < 1 || entry.id > kDeviceIdMax) {
        SetError(error, QStringLiteral("Device ID %1 is outside 1..%2").arg(entry.id).arg(kDeviceIdMax));
        return false;
    }
    if (entry.subid < 1 || entry.subid > kDeviceSubIdMax) {
        SetError(error, QStringLiteral("Sub-address %1 is outside 1..%2").arg(entry.subid).arg(kDeviceSubIdMax));
        return false;
    }
    if (!IniDocument::IsStorableValue(entry.name)) {
        SetError(error, QStringLiteral("A device name cannot contain line breaks or other control characters"));
        return false;
    }

    // Start from the file as it is now, so that edits made outside the program are kept;
    // when it has gone missing, from the list as held.
    IniDocument doc;
    // On Failed, ReadDocument has already filled in the error, and doc_ and the file stay as they
    // were.
    switch (ReadDocument(path_, doc, error)) {
    case ReadResult::Ok:
        break;
    case ReadResult::Missing:
        doc = doc_;
        break;
    case ReadResult::Failed:
        return false;
    }
    if (!SetSlot(doc, slot, entry)) {
        SetError(error, QStringLiteral("Device slot %1 could not be stored").arg(slot));
        return false;
    }
    if (!SaveDocument(path_, doc, error))
        return false;
    // doc_ takes the new contents only after the save has succeeded.
    doc_ = std::move(doc);
    return true;
}

bool DeviceList::ClearSlot(int slot, QString *error)
{
    // Going through WriteSlot means a clear also checks its values and reads the file again first,
    // keeping hand edits of other slots.
    return WriteSlot(slot, DeviceEntry{false, QString(), 1, 1}, error);
}

bool DeviceList::Flush(QString *error)
{
    // There is no re-read here: the file is overwritten with doc_ as held, including any hand
    // edits made since the last read.
    return SaveDocument(path_, doc_, error);
}

}  // namespace talvo
