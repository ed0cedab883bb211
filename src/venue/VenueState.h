#pragma once
// What the venue service knows of each amplifier, and what a zone action is and did. Plain
// values, copied between the buses' threads and the service's.

#include <array>
#include <optional>
#include <vector>

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include "programs/ProgramRecord.h"
#include "venue/VenueFile.h"

namespace talvo {

// One channel's input gain as the service last read or sent it.
struct VenueChannel {
    int position = -600;  // tenths of a dB, -600..60: the gain to go back to when unmuted
    bool muted = false;

    friend bool operator==(const VenueChannel &, const VenueChannel &) = default;
};

struct VenueAmplifierState {
    bool online = false;
    bool answered = false;    // it answered a status request at least once
    bool readOut = false;     // its program was read since it last came online
    bool gainsKnown = false;  // `channels` stand for what the amplifier does
    int program = 0;          // running program from the status block; 0 unknown
    QString programName;      // from the read-out
    int firmwareMajor = 0;    // 0: not known yet
    int firmwareMinor = 0;
    Mode mode = Mode::Stereo;
    std::array<VenueChannel, 2> channels{};
    QString problem;  // why it is offline, or why its read-out is missing

    friend bool operator==(const VenueAmplifierState &, const VenueAmplifierState &) = default;
};

// "stereo", "bridge", "mono".
QString VenueModeText(Mode mode);
// One amplifier's state as the API, the MQTT state topic and `venue status --json` give it.
QJsonObject VenueAmplifierJson(const Venue &venue, int index, const VenueAmplifierState &state);

// Mute, Unmute, Recall and Trim are the zone actions; Gains sets one amplifier's channels.
enum class VenueActionKind { Mute, Unmute, Recall, Trim, Gains };
// A channel's gain for VenueActionKind::Gains that mutes it.
inline constexpr int kVenueMutedGain = -1000;
// "mute", "unmute", "recall", "trim".
QString VenueActionName(VenueActionKind kind);

struct VenueAction {
    VenueActionKind kind = VenueActionKind::Mute;
    int slot = 1;       // Recall: 1..20
    double trimDb = 0;  // Trim: added to each channel's gain, -66..66
    // Gains, per channel: a gain to set (tenths of a dB, or kVenueMutedGain), else a mute
    // (true) or an unmute to the gain it had (false), else nothing.
    std::array<std::optional<int>, 2> gains{};
    std::array<std::optional<bool>, 2> mutes{};
    // "mute", "recall 3", "trim -3.0 dB".
    QString text() const;
};

// One amplifier's part of an action.
struct VenueActionResult {
    int amplifier = 0;
    bool done = false;
    QString said;           // what was done ("muted", "program 3 running", "-12.0dB / -9.5dB"), or why not
    double finishedMs = 0;  // nominal ms (Clock) when its last frame was out
};

struct VenueActionReport {
    int id = 0;
    VenueAction action;
    int zone = -1;                           // -1: every amplifier of the venue (or the one amplifier below)
    int amplifier = -1;                      // an action on one amplifier
    std::vector<VenueActionResult> results;  // in the venue's order
    double startedMs = 0;
    double finishedMs = 0;
    bool allDone() const;
    QJsonObject json(const Venue &venue) const;
};

// Checks what a command line, the API or MQTT asks for: the zone by name or slug (or "all"
// when `allowAll`), the slot 1..20, the trim -66..66 dB in tenths. Empty, with `problem` set,
// when it is not.
std::optional<VenueAction> ParseVenueAction(const QString &kind, const QString &value, QString &problem);

// A zone's command as MQTT and the API take it: exactly one of {"mute": true|false},
// {"recall": SLOT}, {"trim": DB}.
std::optional<VenueAction> ParseZoneCommand(const QJsonObject &command, QString &problem);
// One amplifier's command: its channels' gains as `talvoctl set` and the remote's PATCH check
// them ({"left.gain": -12.5}, {"right.gain": "muted"}), their mutes ({"left.mute": true}), or
// {"recall": SLOT} on its own. The other keys of `talvoctl set` are refused.
std::optional<VenueAction> ParseAmplifierCommand(const QJsonObject &command, QString &problem);

}  // namespace talvo

Q_DECLARE_METATYPE(talvo::VenueAmplifierState)
Q_DECLARE_METATYPE(talvo::VenueActionResult)
