/*
 * Reads a venue from JSON text or a file and checks all of it, collecting every fault as "PLACE:
 * WHAT" instead of stopping at the first. LoadVenueFile limits the file's size and passes its
 * bytes to ParseVenue. ParseVenue checks the top-level keys, then the name, then each bus's port,
 * then each amplifier in turn: name and slug, bus, id, address clashes on the bus, and zones.
 * Zones are created as amplifiers name them. An amplifier with a fault is left out, and a single
 * fault anywhere makes the result empty. VenueSlug makes the names used in topics, and ZoneIndex
 * and AmplifierIndex look amplifiers and zones up by name or slug.
 */
#include "venue/VenueFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

namespace talvo {

namespace {

// Wraps text in double quotes for fault messages; quotes inside the text are left as they are.
QString Quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Names the kind of a JSON value for fault text; Undefined (a key that is not there) falls through
// to "nothing".
QString JsonKind(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("true or false");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// An amplifier's "id": 5, "5" or "5.2".
std::optional<FleetAddress> TakeAddress(const QJsonValue &v, QString &problem)
{
    // A number must be a whole number in 1..255; 5.0 becomes ID 5 with no sub-address, while 5.5
    // fails because casting it to int gives 5, and 5 != 5.5.
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d != static_cast<double>(static_cast<int>(d)) || d < 1 || d > 255) {
            problem = QStringLiteral("%1 is not an ID in 1..255").arg(d);
            return std::nullopt;
        }
        return FleetAddress{static_cast<int>(d), std::nullopt};
    }
    if (!v.isString()) {
        problem = QStringLiteral("is %1, not an ID (5) or an ID with its sub-address (\"5.2\")").arg(JsonKind(v));
        return std::nullopt;
    }
    const QString text = v.toString().trimmed();
    // Commas and dashes are refused before ParseIdList sees the text, so one entry can only ever
    // give one address.
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('-'))) {
        problem = QStringLiteral("%1 names more than one amplifier; give each its own entry").arg(Quoted(v.toString()));
        return std::nullopt;
    }
    QString why;
    const auto list = ParseIdList(text, &why);
    // ParseIdList can succeed and still return zero or several addresses; only exactly one is
    // accepted. Its own reason is used when it gave one, otherwise a generic message.
    if (!list || list->size() != 1) {
        problem = why.isEmpty() ? QStringLiteral("%1 is not an ID").arg(Quoted(v.toString())) : why;
        return std::nullopt;
    }
    return list->front();
}

}  // namespace

QString VenueSlug(const QString &name)
{
    // KD normalization splits an accented letter into its base letter and a combining mark, so "ü"
    // becomes "u" plus a mark that the loop below skips.
    const QString plain = name.normalized(QString::NormalizationForm_KD);
    QString slug;
    // gap records that something other than an ASCII letter or digit came since the last kept
    // character. The "_" is written only when the next kept character arrives and slug is not
    // empty, so runs at either end leave nothing. For "Sub 1 (rear)" this gives "sub", "_1",
    // "_rear", and the trailing ")" adds nothing.
    bool gap = false;
    for (const QChar c : plain) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;  // the accents a decomposition left beside their letters
        const QChar l = c.toLower();
        // Only ASCII letters and digits survive; letters of other scripts with no ASCII
        // decomposition count as gaps, so a name made only of them gives an empty slug.
        if ((l >= u'a' && l <= u'z') || (l >= u'0' && l <= u'9')) {
            if (gap && !slug.isEmpty())
                slug += QLatin1Char('_');
            gap = false;
            slug += l;
        } else {
            gap = true;
        }
    }
    return slug;
}

// All exact names are tried before any slug, so a zone whose name equals another zone's slug is
// found by name. Both comparisons are case-sensitive.
int Venue::ZoneIndex(const QString &nameOrSlug) const
{
    for (std::size_t i = 0; i < zones.size(); ++i) {
        if (zones[i].name == nameOrSlug)
            return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < zones.size(); ++i) {
        if (zones[i].slug == nameOrSlug)
            return static_cast<int>(i);
    }
    return -1;
}

int Venue::AmplifierIndex(const QString &nameOrSlug) const
{
    for (std::size_t i = 0; i < amplifiers.size(); ++i) {
        if (amplifiers[i].name == nameOrSlug)
            return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < amplifiers.size(); ++i) {
        if (amplifiers[i].slug == nameOrSlug)
            return static_cast<int>(i);
    }
    return -1;
}

std::optional<Venue> ParseVenue(const QByteArray &json, QStringList &faults)
{
    // Cleared first so that, on return, faults holds only this parse's faults.
    faults.clear();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // A syntax error is the only fault reported, since nothing after it can be checked.
    if (error.error != QJsonParseError::NoError) {
        faults << QStringLiteral("file: not JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset);
        return std::nullopt;
    }
    if (!doc.isObject()) {
        // A top level that parsed but is neither an object nor an array is described as empty.
        faults << QStringLiteral("file: the venue is %1, not an object with name, buses and amplifiers")
                      .arg(doc.isArray() ? QStringLiteral("a list") : QStringLiteral("empty"));
        return std::nullopt;
    }
    const QJsonObject top = doc.object();
    Venue venue;
    // Each check appends its fault and carries on, which is how every fault of the file gets
    // gathered in one pass.
    const auto fault = [&faults](const QString &place, const QString &what) {
        faults << place + QStringLiteral(": ") + what;
    };

    // Unknown top-level keys are faults but do not stop the checks that follow.
    for (auto it = top.begin(); it != top.end(); ++it) {
        if (it.key() != QLatin1String("name") && it.key() != QLatin1String("buses") &&
            it.key() != QLatin1String("amplifiers"))
            fault(it.key(), QStringLiteral("unknown key (a venue has name, buses and amplifiers)"));
    }

    // name
    if (!top.contains(QLatin1String("name"))) {
        fault(QStringLiteral("name"), QStringLiteral("missing"));
    } else if (!top.value(QLatin1String("name")).isString()) {
        fault(QStringLiteral("name"),
              QStringLiteral("is %1, not a string").arg(JsonKind(top.value(QLatin1String("name")))));
    } else {
        // The name is trimmed first, so a name of only spaces counts as empty.
        venue.name = top.value(QLatin1String("name")).toString().trimmed();
        if (venue.name.isEmpty())
            fault(QStringLiteral("name"), QStringLiteral("empty"));
    }

    // buses
    const QJsonValue busesValue = top.value(QLatin1String("buses"));
    if (busesValue.isUndefined()) {
        fault(QStringLiteral("buses"), QStringLiteral("missing"));
    } else if (!busesValue.isObject()) {
        fault(QStringLiteral("buses"),
              QStringLiteral("is %1, not an object of bus names and ports").arg(JsonKind(busesValue)));
    } else if (busesValue.toObject().isEmpty()) {
        fault(QStringLiteral("buses"), QStringLiteral("no bus named"));
    } else {
        const QJsonObject buses = busesValue.toObject();
        // QJsonObject iterates its keys in sorted order, so bus indexes follow that order rather
        // than the order of the text.
        for (auto it = buses.begin(); it != buses.end(); ++it) {
            const QString place = QStringLiteral("buses.") + it.key();
            VenueBus bus;
            bus.name = it.key();
            bus.slug = VenueSlug(bus.name);
            // A name without a slug is a fault, but the bus is still checked and added when its
            // port is valid.
            if (bus.slug.isEmpty())
                fault(place, QStringLiteral("the name has no letter or digit"));
            // A bus whose port fails any check is not added, so busIndex later returns -1 for it.
            if (!it.value().isString()) {
                fault(place, QStringLiteral("is %1, not a port (\"/dev/ttyUSB0\", \"COM3\", \"tcp://HOST:PORT\")")
                                 .arg(JsonKind(it.value())));
                continue;
            }
            bus.port = it.value().toString().trimmed();
            if (bus.port.isEmpty()) {
                fault(place, QStringLiteral("no port given"));
                continue;
            }
            QString why;
            // On failure ResolveFleetPort fills why, which becomes the fault text unchanged.
            const auto target = ResolveFleetPort(bus.port, &why);
            if (!target) {
                fault(place, why);
                continue;
            }
            // Earlier buses are resolved again without asking for a reason and compared by device,
            // so two spellings of the same device clash. The clash is a fault, but the bus is
            // still added.
            for (const VenueBus &other : venue.buses) {
                const auto otherTarget = ResolveFleetPort(other.port, nullptr);
                if (otherTarget && otherTarget->device == target->device)
                    fault(place,
                          QStringLiteral("%1 is bus %2's port already").arg(Quoted(bus.port), Quoted(other.name)));
            }
            venue.buses.push_back(bus);
        }
    }
    // Exact-name lookup among the accepted buses only; a refused bus or a name that was never
    // given both return -1.
    const auto busIndex = [&venue](const QString &name) {
        for (std::size_t i = 0; i < venue.buses.size(); ++i) {
            if (venue.buses[i].name == name)
                return static_cast<int>(i);
        }
        return -1;
    };
    // Kept so a refused bus can be told apart from an unknown one. When buses is not an object
    // this is empty, so every bus an amplifier names is reported as unknown.
    const QJsonObject busesObject = busesValue.toObject();

    // amplifiers
    const QJsonValue ampsValue = top.value(QLatin1String("amplifiers"));
    if (ampsValue.isUndefined()) {
        fault(QStringLiteral("amplifiers"), QStringLiteral("missing"));
    } else if (!ampsValue.isArray()) {
        fault(QStringLiteral("amplifiers"), QStringLiteral("is %1, not a list").arg(JsonKind(ampsValue)));
    } else if (ampsValue.toArray().isEmpty()) {
        fault(QStringLiteral("amplifiers"), QStringLiteral("no amplifier listed"));
    } else {
        const QJsonArray amps = ampsValue.toArray();
        struct Placed {
            int index;
            QString busName;
        };
        // The place uses the array position, so faults read "amplifiers[3].bus" even when that
        // entry has no valid name.
        for (qsizetype i = 0; i < amps.size(); ++i) {
            const QString place = QStringLiteral("amplifiers[%1]").arg(i);
            if (!amps.at(i).isObject()) {
                fault(place,
                      QStringLiteral("is %1, not an object with name, bus, id and zones").arg(JsonKind(amps.at(i))));
                continue;
            }
            const QJsonObject o = amps.at(i).toObject();
            // Unknown keys are faults but do not clear good, so the amplifier is still built; the
            // venue is refused either way.
            for (auto it = o.begin(); it != o.end(); ++it) {
                static const QStringList known{QStringLiteral("name"), QStringLiteral("bus"), QStringLiteral("id"),
                                               QStringLiteral("zones")};
                if (!known.contains(it.key()))
                    fault(place + QLatin1Char('.') + it.key(),
                          QStringLiteral("unknown key (an amplifier has name, bus, id and zones)"));
            }
            VenueAmplifier amp;
            // good decides whether the amplifier is added. Duplicate checks below therefore
            // compare only against earlier amplifiers that were accepted.
            bool good = true;
            // name
            const QJsonValue name = o.value(QLatin1String("name"));
            if (name.isUndefined()) {
                fault(place + QStringLiteral(".name"), QStringLiteral("missing"));
                good = false;
            } else if (!name.isString()) {
                fault(place + QStringLiteral(".name"), QStringLiteral("is %1, not a string").arg(JsonKind(name)));
                good = false;
            } else {
                amp.name = name.toString().trimmed();
                amp.slug = VenueSlug(amp.name);
                if (amp.name.isEmpty()) {
                    fault(place + QStringLiteral(".name"), QStringLiteral("empty"));
                    good = false;
                } else if (amp.slug.isEmpty()) {
                    fault(place + QStringLiteral(".name"),
                          QStringLiteral("%1 has no letter or digit to name its topics").arg(Quoted(amp.name)));
                    good = false;
                } else if (amp.slug == QLatin1String("zone") || amp.slug == QLatin1String("all") ||
                           amp.slug == QLatin1String("service")) {
                    fault(place + QStringLiteral(".name"),
                          QStringLiteral("%1 would take the topic name %2, which the service's own topics use")
                              .arg(Quoted(amp.name), Quoted(amp.slug)));
                    good = false;
                } else {
                    // A case-insensitive name match is checked before a slug match, and the loop
                    // continues, so several faults can come from one name. "MAIN L" after "Main L"
                    // is a name fault; "main-l" after "Main L" is a slug fault on "main_l".
                    for (std::size_t j = 0; j < venue.amplifiers.size(); ++j) {
                        const VenueAmplifier &other = venue.amplifiers[j];
                        if (other.name.compare(amp.name, Qt::CaseInsensitive) == 0) {
                            fault(place + QStringLiteral(".name"),
                                  QStringLiteral("%1 is an amplifier's name already").arg(Quoted(amp.name)));
                            good = false;
                        } else if (other.slug == amp.slug) {
                            fault(place + QStringLiteral(".name"),
                                  QStringLiteral("%1 makes the same topic name %2 as %3")
                                      .arg(Quoted(amp.name), Quoted(amp.slug), Quoted(other.name)));
                            good = false;
                        }
                    }
                }
            }
            // bus
            const QJsonValue bus = o.value(QLatin1String("bus"));
            if (bus.isUndefined()) {
                fault(place + QStringLiteral(".bus"), QStringLiteral("missing"));
                good = false;
            } else if (!bus.isString()) {
                fault(place + QStringLiteral(".bus"), QStringLiteral("is %1, not a bus name").arg(JsonKind(bus)));
                good = false;
            } else {
                // -1 here covers both a bus refused above and a bus never named; the two cases are
                // told apart just below.
                amp.bus = busIndex(bus.toString());
                if (amp.bus < 0) {
                    good = false;
                    // A bus whose port was refused is named already; only a name nobody gave is a fault here.
                    if (!busesObject.contains(bus.toString()))
                        fault(place + QStringLiteral(".bus"), QStringLiteral("no bus %1").arg(Quoted(bus.toString())));
                }
            }
            // id
            const QJsonValue id = o.value(QLatin1String("id"));
            if (id.isUndefined()) {
                fault(place + QStringLiteral(".id"), QStringLiteral("missing"));
                good = false;
            } else {
                QString why;
                const auto address = TakeAddress(id, why);
                if (!address) {
                    fault(place + QStringLiteral(".id"), why);
                    good = false;
                } else {
                    amp.address = *address;
                }
            }
            // Runs only when name, bus and id were all accepted, because it needs amp.bus and
            // amp.address. Same id and same sub-address is a duplicate. Same id where either
            // amplifier lacks a sub-address also clashes, so 5 and 5.2 clash while 5.1 and 5.2 can
            // share a bus. It stops at the first clash.
            if (good) {
                for (const VenueAmplifier &other : venue.amplifiers) {
                    if (other.bus != amp.bus || other.address.id != amp.address.id)
                        continue;
                    const QString busName = Quoted(venue.buses[static_cast<std::size_t>(amp.bus)].name);
                    if (other.address == amp.address) {
                        fault(place + QStringLiteral(".id"), QStringLiteral("%1 on bus %2 is %3 already")
                                                                 .arg(amp.address.text(), busName, Quoted(other.name)));
                        good = false;
                    } else if (!other.address.sub || !amp.address.sub) {
                        fault(place + QStringLiteral(".id"),
                              QStringLiteral(
                                  "%1 and %2 (%3) share bus %4, and frames to ID %5 without a sub-address reach both")
                                  .arg(amp.address.text(), other.address.text(), Quoted(other.name), busName)
                                  .arg(amp.address.id));
                        good = false;
                    }
                    if (!good)
                        break;
                }
            }
            // zones
            const QJsonValue zones = o.value(QLatin1String("zones"));
            QStringList zoneNames;
            // Zones are optional; a missing key leaves the amplifier in no zone.
            if (!zones.isUndefined()) {
                if (!zones.isArray()) {
                    fault(place + QStringLiteral(".zones"),
                          QStringLiteral("is %1, not a list of zone names").arg(JsonKind(zones)));
                    good = false;
                } else {
                    const QJsonArray list = zones.toArray();
                    for (qsizetype z = 0; z < list.size(); ++z) {
                        const QString zplace = QStringLiteral("%1.zones[%2]").arg(place).arg(z);
                        if (!list.at(z).isString()) {
                            fault(zplace, QStringLiteral("is %1, not a zone name").arg(JsonKind(list.at(z))));
                            good = false;
                            continue;
                        }
                        const QString zone = list.at(z).toString().trimmed();
                        // Zone names are trimmed, and repeats within one amplifier are compared by
                        // the exact trimmed text, case included.
                        if (VenueSlug(zone).isEmpty()) {
                            fault(zplace,
                                  QStringLiteral("%1 has no letter or digit to name its topics").arg(Quoted(zone)));
                            good = false;
                        } else if (zoneNames.contains(zone)) {
                            fault(zplace, QStringLiteral("zone %1 is named twice").arg(Quoted(zone)));
                            good = false;
                        } else {
                            zoneNames << zone;
                        }
                    }
                }
            }
            // A faulty amplifier is skipped before any zone is created or extended, so no zone
            // ever lists an amplifier that was not added.
            if (!good)
                continue;
            // The index the amplifier will take when it is pushed at the end of this iteration.
            const int ampIndex = static_cast<int>(venue.amplifiers.size());
            for (const QString &zone : zoneNames) {
                const QString slug = VenueSlug(zone);
                int found = -1;
                // Every zone is scanned. An exact name match is reused; a different name with the
                // same slug is a fault. For example, "Mains" then "mains!" both give "mains".
                for (std::size_t z = 0; z < venue.zones.size(); ++z) {
                    if (venue.zones[z].name == zone) {
                        found = static_cast<int>(z);
                    } else if (venue.zones[z].slug == slug) {
                        fault(place + QStringLiteral(".zones"),
                              QStringLiteral("zone %1 makes the same topic name %2 as zone %3")
                                  .arg(Quoted(zone), Quoted(slug), Quoted(venue.zones[z].name)));
                        // -2 skips only this zone; the amplifier is still added with its other
                        // zones, and the fault refuses the venue anyway.
                        found = -2;
                    }
                }
                if (found == -2)
                    continue;
                // A new zone gets the current count as its index, so zones are ordered by first
                // mention across all amplifiers.
                if (found < 0) {
                    found = static_cast<int>(venue.zones.size());
                    venue.zones.push_back(VenueZone{zone, slug, {}});
                }
                venue.zones[static_cast<std::size_t>(found)].amplifiers.push_back(ampIndex);
                amp.zones.push_back(found);
            }
            venue.amplifiers.push_back(amp);
        }
    }
    // Any fault empties the result, even though the venue was partly built.
    if (!faults.isEmpty())
        return std::nullopt;
    return venue;
}

std::optional<Venue> LoadVenueFile(const QString &path, QStringList &faults)
{
    QFile file(path);
    // A file that cannot be opened replaces faults with one message naming the path and Qt's
    // reason.
    if (!file.open(QIODevice::ReadOnly)) {
        faults = QStringList{QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString())};
        return std::nullopt;
    }
    // A venue file is a few kilobytes; anything past a megabyte is not one.
    constexpr qint64 kMostBytes = 1 << 20;
    // The size is checked before reading, and exactly 1,048,576 bytes still passes. The read below
    // asks for at most one byte more than the limit.
    if (file.size() > kMostBytes) {
        faults = QStringList{QStringLiteral("%1: %2 bytes; a venue file is at most 1 MiB").arg(path).arg(file.size())};
        return std::nullopt;
    }
    return ParseVenue(file.read(kMostBytes + 1), faults);
}

}  // namespace talvo
