#pragma once
// A venue: the buses of a building, every amplifier on them with its name and the zones it
// belongs to, as the venue file (JSON, docs/venue.md) gives them. The file is checked whole
// before anything is sent: every fault is named with its place ("amplifiers[1].bus: no bus
// "rack-c""), and one fault refuses the file.
//
// QtCore only; the service, talvoctl and the windows read venues through here.

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "devices/FleetAddress.h"

namespace talvo {

struct VenueBus {
    QString name;  // as the file names it ("rack-a")
    QString port;  // COMn, a device path or tcp://HOST:PORT
    QString slug;
};

struct VenueAmplifier {
    QString name;  // "Main L"
    QString slug;  // "main_l": its name in MQTT topics and unique ids
    int bus = 0;   // index into Venue::buses
    FleetAddress address;
    std::vector<int> zones;  // indexes into Venue::zones, in the file's order
};

struct VenueZone {
    QString name;                 // "Mains"
    QString slug;                 // "mains"
    std::vector<int> amplifiers;  // indexes into Venue::amplifiers, in the file's order
};

struct Venue {
    QString name;
    std::vector<VenueBus> buses;             // in the file's order
    std::vector<VenueAmplifier> amplifiers;  // in the file's order
    std::vector<VenueZone> zones;            // in the order they are first named

    // The zone of this name (exact, or by its slug); -1 when there is none.
    int ZoneIndex(const QString &nameOrSlug) const;
    // The amplifier of this name (exact, or by its slug); -1 when there is none.
    int AmplifierIndex(const QString &nameOrSlug) const;
};

// A name as it stands in topics and ids: lower case ASCII letters and digits, every run of
// anything else one "_", none at either end ("Main L" -> "main_l", "Sub 1 (rear)" ->
// "sub_1_rear"). Letters with accents lose them ("Bühne" -> "buhne"). Empty when nothing of the
// name is left.
QString VenueSlug(const QString &name);

// The venue the text describes, or none with every fault in `faults`, each "PLACE: WHAT".
std::optional<Venue> ParseVenue(const QByteArray &json, QStringList &faults);
// The same from a file; a file that cannot be read is one fault naming it.
std::optional<Venue> LoadVenueFile(const QString &path, QStringList &faults);

}  // namespace talvo
