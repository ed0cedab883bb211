/*
 * Turns amplifier states and action reports into JSON and text, and checks command input into a
 * VenueAction. Both JSON command parsers turn slot and trim numbers into text and hand them to
 * ParseVenueAction, so the limits are checked in one place. The per-channel gain keys instead go
 * through ParseLiveChange and keep only gain changes. In the JSON, null marks a value not known
 * yet rather than a default.
 */
#include "venue/VenueState.h"

#include <cmath>

#include <QJsonArray>

#include "editors/GainModel.h"
#include "link/Clock.h"
#include "remote/LiveKeys.h"

namespace talvo {

QString VenueModeText(Mode mode)
{
    switch (mode) {
    case Mode::Stereo:
        return QStringLiteral("stereo");
    case Mode::Bridge:
        return QStringLiteral("bridge");
    case Mode::Mono:
        return QStringLiteral("mono");
    }
    // Reached only for a value outside the enum, since every Mode returns above.
    return QStringLiteral("stereo");
}

QJsonObject VenueAmplifierJson(const Venue &venue, int index, const VenueAmplifierState &s)
{
    const VenueAmplifier &a = venue.amplifiers.at(static_cast<std::size_t>(index));
    QJsonObject o;
    o.insert(QStringLiteral("name"), a.name);
    o.insert(QStringLiteral("slug"), a.slug);
    o.insert(QStringLiteral("bus"), venue.buses.at(static_cast<std::size_t>(a.bus)).name);
    o.insert(QStringLiteral("id"), a.address.text());
    QJsonArray zones;
    for (const int z : a.zones)
        zones.append(venue.zones.at(static_cast<std::size_t>(z)).name);
    o.insert(QStringLiteral("zones"), zones);
    o.insert(QStringLiteral("online"), s.online);
    // Program 0 means unknown and gives null; programName and mode stay null until the read-out,
    // firmware while its major is 0.
    o.insert(QStringLiteral("program"), s.program ? QJsonValue(s.program) : QJsonValue());
    o.insert(QStringLiteral("programName"), s.readOut ? QJsonValue(s.programName) : QJsonValue());
    o.insert(QStringLiteral("firmware"),
             s.firmwareMajor ? QJsonValue(QStringLiteral("%1.%2").arg(s.firmwareMajor).arg(s.firmwareMinor))
                             : QJsonValue());
    o.insert(QStringLiteral("mode"), s.readOut ? QJsonValue(VenueModeText(s.mode)) : QJsonValue());
    const char *names[2] = {"left", "right"};
    for (std::size_t c = 0; c < 2; ++c) {
        QJsonObject ch;
        // Example: with gains unknown, a channel not muted gives null, but one the service muted
        // gives true.
        ch.insert(QStringLiteral("muted"),
                  s.gainsKnown || s.channels[c].muted ? QJsonValue(s.channels[c].muted) : QJsonValue());
        // Positions are tenths of a dB: -125 gives -12.5.
        ch.insert(QStringLiteral("gain"), s.gainsKnown ? QJsonValue(s.channels[c].position / 10.0) : QJsonValue());
        o.insert(QLatin1String(names[c]), ch);
    }
    // True only when both channels are muted; never null, so it is false while the gains are
    // unknown.
    o.insert(QStringLiteral("muted"), s.channels[0].muted && s.channels[1].muted);
    if (!s.problem.isEmpty())
        o.insert(QStringLiteral("problem"), s.problem);
    return o;
}

QString VenueActionName(VenueActionKind kind)
{
    switch (kind) {
    case VenueActionKind::Mute:
        return QStringLiteral("mute");
    case VenueActionKind::Unmute:
        return QStringLiteral("unmute");
    case VenueActionKind::Recall:
        return QStringLiteral("recall");
    case VenueActionKind::Trim:
        return QStringLiteral("trim");
    case VenueActionKind::Gains:
        return QStringLiteral("set");
    }
    // Reached only for a value outside the enum.
    return QString();
}

QString VenueAction::text() const
{
    switch (kind) {
    case VenueActionKind::Recall:
        return QStringLiteral("recall %1").arg(slot);
    case VenueActionKind::Trim:
        // Examples: 3 gives "trim +3.0 dB", -3 gives "trim -3.0 dB", 0 gives "trim 0.0 dB".
        return QStringLiteral("trim %1%2 dB").arg(trimDb > 0 ? "+" : "").arg(trimDb, 0, 'f', 1);
    default:
        return VenueActionName(kind);
    }
}

bool VenueActionReport::allDone() const
{
    // An empty results list counts as all done, as for an action with no amplifiers.
    for (const VenueActionResult &r : results) {
        if (!r.done)
            return false;
    }
    return true;
}

QJsonObject VenueActionReport::json(const Venue &venue) const
{
    QJsonObject o;
    o.insert(QStringLiteral("action"), VenueActionName(action.kind));
    if (action.kind == VenueActionKind::Recall)
        o.insert(QStringLiteral("slot"), action.slot);
    if (action.kind == VenueActionKind::Trim)
        o.insert(QStringLiteral("db"), action.trimDb);
    // Zone -1 gives null; the amplifier key appears only for an action on one amplifier.
    o.insert(QStringLiteral("zone"),
             zone < 0 ? QJsonValue() : QJsonValue(venue.zones.at(static_cast<std::size_t>(zone)).name));
    if (amplifier >= 0)
        o.insert(QStringLiteral("amplifier"), venue.amplifiers.at(static_cast<std::size_t>(amplifier)).name);
    o.insert(QStringLiteral("done"), allDone());
    // Whole nominal ms from start to the latest result.
    o.insert(QStringLiteral("ms"), std::round(finishedMs - startedMs));
    QJsonArray list;
    for (const VenueActionResult &r : results) {
        QJsonObject e;
        e.insert(QStringLiteral("amplifier"), venue.amplifiers.at(static_cast<std::size_t>(r.amplifier)).name);
        e.insert(QStringLiteral("done"), r.done);
        e.insert(QStringLiteral("said"), r.said);
        list.append(e);
    }
    o.insert(QStringLiteral("results"), list);
    return o;
}

std::optional<VenueAction> ParseVenueAction(const QString &kind, const QString &value, QString &problem)
{
    VenueAction a;
    if (kind == QLatin1String("mute") || kind == QLatin1String("unmute")) {
        a.kind = kind == QLatin1String("mute") ? VenueActionKind::Mute : VenueActionKind::Unmute;
        // Mute and unmute refuse any value at all.
        if (!value.isEmpty()) {
            problem = QStringLiteral("%1 takes no value").arg(kind);
            return std::nullopt;
        }
        return a;
    }
    if (kind == QLatin1String("recall")) {
        a.kind = VenueActionKind::Recall;
        const auto slot = ParseWholeNumber(value, 1, 20);
        if (!slot) {
            problem = QStringLiteral("slot '%1' is not a memory slot 1..20").arg(value);
            return std::nullopt;
        }
        a.slot = static_cast<int>(*slot);
        return a;
    }
    if (kind == QLatin1String("trim")) {
        a.kind = VenueActionKind::Trim;
        const auto db = ParseDecimalText(value);
        // isfinite refuses NaN and infinities before the range is checked.
        if (!db || !std::isfinite(*db) || *db < -66 || *db > 66) {
            problem = QStringLiteral("trim '%1' is not a number of dB in -66..66").arg(value);
            return std::nullopt;
        }
        // Allows float error of 1e-6: "-3.25" is 0.5 off a tenth and refused, while "0.3" passes
        // and is stored rounded to the tenth.
        if (std::abs(*db * 10 - std::round(*db * 10)) > 1e-6) {
            problem = QStringLiteral("trim '%1': the gains go in steps of 0.1 dB").arg(value);
            return std::nullopt;
        }
        a.trimDb = std::round(*db * 10) / 10;
        return a;
    }
    problem = QStringLiteral("'%1' is no zone action (mute, unmute, recall, trim)").arg(kind);
    return std::nullopt;
}

std::optional<VenueAction> ParseZoneCommand(const QJsonObject &o, QString &problem)
{
    // Exactly one key: {"mute": true, "trim": 1} and {} are both refused.
    if (o.size() != 1) {
        problem =
            o.isEmpty() ? QStringLiteral("nothing asked for") : QStringLiteral("one of mute, recall or trim at a time");
        return std::nullopt;
    }
    const QString key = o.begin().key();
    const QJsonValue v = o.begin().value();
    if (key == QLatin1String("mute")) {
        if (!v.isBool()) {
            problem = QStringLiteral("mute is true or false");
            return std::nullopt;
        }
        // true maps to the mute action and false to unmute, with no value.
        return ParseVenueAction(v.toBool() ? QStringLiteral("mute") : QStringLiteral("unmute"), QString(), problem);
    }
    if (key == QLatin1String("recall") || key == QLatin1String("trim")) {
        if (!v.isDouble()) {
            problem = key == QLatin1String("recall") ? QStringLiteral("recall is a slot number 1..20")
                                                     : QStringLiteral("trim is a number of dB");
            return std::nullopt;
        }
        // Twelve significant digits turn the JSON number into text, so ParseVenueAction applies
        // the same slot and trim limits as for typed input.
        return ParseVenueAction(key, QString::number(v.toDouble(), 'g', 12), problem);
    }
    problem = QStringLiteral("unknown key '%1' (mute, recall, trim)").arg(key);
    return std::nullopt;
}

std::optional<VenueAction> ParseAmplifierCommand(const QJsonObject &o, QString &problem)
{
    const auto refuse = [&problem](const QString &why) -> std::optional<VenueAction> {
        problem = why;
        return std::nullopt;
    };
    if (o.isEmpty())
        return refuse(QStringLiteral("nothing asked for"));
    VenueAction action;
    action.kind = VenueActionKind::Gains;
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString key = it.key();
        const QJsonValue v = it.value();
        if (key == QLatin1String("recall")) {
            // Checked against the whole object, so recall is refused alongside any other key,
            // whichever comes first.
            if (o.size() != 1)
                return refuse(QStringLiteral("recall goes on its own"));
            if (!v.isDouble())
                return refuse(QStringLiteral("recall is a slot number 1..20"));
            return ParseVenueAction(QStringLiteral("recall"), QString::number(v.toDouble(), 'g', 12), problem);
        }
        if (key == QLatin1String("left.mute") || key == QLatin1String("right.mute")) {
            if (!v.isBool())
                return refuse(QStringLiteral("%1 is true or false").arg(key));
            // Even false counts as given, which matters for the check below.
            action.mutes[key.startsWith(QLatin1String("left")) ? 0 : 1] = v.toBool();
            continue;
        }
        // The value becomes text so ParseLiveChange checks it like command-line input; booleans
        // become "yes" and "no".
        QString text;
        if (v.isString())
            text = v.toString();
        else if (v.isDouble())
            text = QString::number(v.toDouble(), 'g', 12);
        else if (v.isBool())
            text = v.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
        else
            return refuse(QStringLiteral("%1: the value is neither a number nor a string").arg(key));
        // ParseLiveChange sets `problem` itself when it refuses.
        const auto change = ParseLiveChange(key, text, problem);
        if (!change)
            return std::nullopt;
        if (change->stage != LiveStage::Gain)
            return refuse(
                QStringLiteral("%1: the venue service sets gains and mutes (and recalls programs) only").arg(key));
        // The special value maps to kVenueMutedGain; any other value is rounded to a whole number.
        action.gains[change->channel == kLeftChannel ? 0 : 1] =
            change->special ? kVenueMutedGain : static_cast<int>(std::lround(change->value));
    }
    for (std::size_t c = 0; c < 2; ++c) {
        // has_value is tested, so {"left.gain": -6, "left.mute": false} is refused too.
        if (action.gains[c] && action.mutes[c])
            return refuse(QStringLiteral("%1: give the gain or the mute, not both").arg(c == 0 ? "left" : "right"));
    }
    return action;
}

}  // namespace talvo
