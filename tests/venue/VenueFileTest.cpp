// The venue file checked whole: what a good file gives, and every fault named with its place.

#include <gtest/gtest.h>

#include "venue/VenueFile.h"

namespace talvo::testing {
namespace {

// Three amplifiers on two buses, one bus given as a device path and one as a TCP host and port.
// IDs appear both as a plain number and as "ID.SUB" text, and the last amplifier has no zones key,
// which still parses and gives it no zones.
const char *const kGood = R"({"name": "Hall", "buses": {"rack-a": "/dev/ttyUSB0", "rack-b": "tcp://10.0.0.5:4001"},
 "amplifiers": [{"name": "Main L", "bus": "rack-a", "id": 1, "zones": ["Mains"]},
                {"name": "Sub 1", "bus": "rack-b", "id": "5.2", "zones": ["Subs", "Mains"]},
                {"name": "Foyer", "bus": "rack-b", "id": "5.3"}]})";

TEST(VenueFile, AGoodFileGivesBusesAmplifiersAndZones)
{
    QStringList faults;
    // ParseVenue returns an optional-like value that is tested as a bool and read through ->, and
    // it fills faults. Joining faults into the assertion message makes a failed parse show its
    // reasons.
    const auto venue = ParseVenue(kGood, faults);
    ASSERT_TRUE(venue) << faults.join('\n').toStdString();
    EXPECT_EQ(venue->name, QStringLiteral("Hall"));
    ASSERT_EQ(venue->buses.size(), 2u);
    ASSERT_EQ(venue->amplifiers.size(), 3u);
    // The slug of "Sub 1" is "sub_1", the form its topic names use.
    EXPECT_EQ(venue->amplifiers[1].slug, QStringLiteral("sub_1"));
    EXPECT_EQ(venue->amplifiers[1].address.text(), QStringLiteral("5.2"));
    // An amplifier's bus holds an index into buses, not the bus name, so it is cast for the vector
    // subscript.
    EXPECT_EQ(venue->buses[static_cast<std::size_t>(venue->amplifiers[1].bus)].name, QStringLiteral("rack-b"));
    ASSERT_EQ(venue->zones.size(), 2u);
    // Mains is zone 0 and Subs zone 1, although Sub 1 lists Subs before Mains.
    EXPECT_EQ(venue->zones[0].name, QStringLiteral("Mains"));
    // Each zone's list holds amplifier indices in file order: Main L (0) and Sub 1 (1) are both in
    // Mains, and only Sub 1 (1) is in Subs.
    EXPECT_EQ(venue->zones[0].amplifiers, (std::vector<int>{0, 1}));
    EXPECT_EQ(venue->zones[1].amplifiers, (std::vector<int>{1}));
    EXPECT_TRUE(venue->amplifiers[2].zones.empty());
    // Lookups accept the slug form: "subs" finds the zone written "Subs", and "main_l" finds "Main
    // L".
    EXPECT_EQ(venue->ZoneIndex(QStringLiteral("subs")), 1);
    EXPECT_EQ(venue->AmplifierIndex(QStringLiteral("main_l")), 0);
}

TEST(VenueFile, SlugsAreLowerCaseWordsJoinedByUnderscores)
{
    // Surrounding spaces are dropped, and each run of characters other than letters and digits
    // becomes one underscore. Accented letters lose their accents ("Bühne/Süd" gives "buhne_sud"),
    // and no underscore is left at either end.
    EXPECT_EQ(VenueSlug(QStringLiteral("Main L")), QStringLiteral("main_l"));
    EXPECT_EQ(VenueSlug(QStringLiteral("  Sub 1 (rear) ")), QStringLiteral("sub_1_rear"));
    EXPECT_EQ(VenueSlug(QStringLiteral("Bühne/Süd")), QStringLiteral("buhne_sud"));
    // A name of symbols only gives an empty slug; the parser reports such a name as having no
    // letter or digit.
    EXPECT_EQ(VenueSlug(QStringLiteral("+#/")), QString());
}

// One refused file: name becomes the test's suffix, json is the whole file text, and faults is the
// exact list ParseVenue must produce.
struct FaultCase {
    const char *name;
    const char *json;
    std::vector<const char *> faults;  // each the whole line, in order
};

// A value-parameterised suite, so each FaultCase below runs as its own test.
class VenueFileFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(VenueFileFaults, EveryFaultIsNamedWithItsPlace)
{
    QStringList faults;
    const auto venue = ParseVenue(GetParam().json, faults);
    // Every case has at least one fault, so parsing must give no venue at all, not a partial one.
    EXPECT_FALSE(venue);
    QStringList expected;
    for (const char *f : GetParam().faults)
        expected << QString::fromUtf8(f);
    // The whole list is compared, so an extra, missing, reworded or reordered fault fails the
    // case.
    EXPECT_EQ(faults, expected);
}

// A valid buses fragment, spliced in by string-literal concatenation, so the cases that use it
// fault only where they mean to.
#define BUSES R"("buses": {"rack-a": "/dev/ttyUSB0", "rack-b": "/dev/ttyUSB1"})"

// Each fault line reads "PATH: message", with PATH like amplifiers[3].id or buses.b. An unknown
// key is reported before missing or empty ones at the same level. A repeat is reported at the
// later entry, naming the earlier one. "5.2" on two different buses is accepted, but a bare 5
// clashes with 5.2 on the same bus. The final lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Venue, VenueFileFaults,
    ::testing::Values(
        FaultCase{"NotJson", "{\"name\": ", {"file: not JSON: unterminated object at byte 9"}},
        FaultCase{"AList", "[]", {"file: the venue is a list, not an object with name, buses and amplifiers"}},
        FaultCase{"NothingGiven", "{}", {"name: missing", "buses: missing", "amplifiers: missing"}},
        FaultCase{"UnknownTopKeyAndEmptyParts",
                  R"({"name": " ", "buses": {}, "amplifiers": [], "zones": 1})",
                  {"zones: unknown key (a venue has name, buses and amplifiers)", "name: empty", "buses: no bus named",
                   "amplifiers: no amplifier listed"}},
        FaultCase{
            "BusWithoutPort",
            R"({"name": "H", "buses": {"a": 3, "b": "", "c": "tcp://x"}, "amplifiers": [{"name": "A", "bus": "a", "id": 1}]})",
            {"buses.a: is a number, not a port (\"/dev/ttyUSB0\", \"COM3\", \"tcp://HOST:PORT\")",
             "buses.b: no port given", "buses.c: port 'tcp://x': the port number is missing (HOST:PORT)"}},
        FaultCase{
            "TwoBusesOnePort",
            R"({"name": "H", "buses": {"a": "/dev/ttyUSB0", "b": "/dev/ttyUSB0"}, "amplifiers": [{"name": "A", "bus": "a", "id": 1}]})",
            {"buses.b: \"/dev/ttyUSB0\" is bus \"a\"'s port already"}},
        FaultCase{
            "NoSuchBus",
            "{\"name\": \"H\", " BUSES
            R"(, "amplifiers": [{"name": "A", "bus": "rack-a", "id": 1}, {"name": "B", "bus": "rack-c", "id": 2}]})",
            {"amplifiers[1].bus: no bus \"rack-c\""}},
        FaultCase{"BadIds",
                  "{\"name\": \"H\", " BUSES R"(, "amplifiers": [
                    {"name": "A", "bus": "rack-a", "id": 0}, {"name": "B", "bus": "rack-a", "id": 1.5},
                    {"name": "C", "bus": "rack-a", "id": "5.0"}, {"name": "D", "bus": "rack-a", "id": "1-8"},
                    {"name": "E", "bus": "rack-a", "id": true}, {"name": "F", "bus": "rack-a"}]})",
                  {"amplifiers[0].id: 0 is not an ID in 1..255", "amplifiers[1].id: 1.5 is not an ID in 1..255",
                   "amplifiers[2].id: '5.0': the sub-address after the dot is not a number in 1..65535",
                   "amplifiers[3].id: \"1-8\" names more than one amplifier; give each its own entry",
                   "amplifiers[4].id: is true or false, not an ID (5) or an ID with its sub-address (\"5.2\")",
                   "amplifiers[5].id: missing"}},
        FaultCase{"OneAddressTwice",
                  "{\"name\": \"H\", " BUSES R"(, "amplifiers": [
                    {"name": "A", "bus": "rack-a", "id": "5.2"}, {"name": "B", "bus": "rack-b", "id": "5.2"},
                    {"name": "C", "bus": "rack-a", "id": "5.2"}, {"name": "D", "bus": "rack-a", "id": 5}]})",
                  {"amplifiers[2].id: 5.2 on bus \"rack-a\" is \"A\" already",
                   "amplifiers[3].id: 5 and 5.2 (\"A\") share bus \"rack-a\", and frames to ID 5 without a sub-address "
                   "reach both"}},
        FaultCase{
            "Names",
            "{\"name\": \"H\", " BUSES R"(, "amplifiers": [
                    {"name": "Main L", "bus": "rack-a", "id": 1}, {"name": "main l", "bus": "rack-a", "id": 2},
                    {"name": "Main-L", "bus": "rack-a", "id": 3}, {"name": "##", "bus": "rack-a", "id": 4},
                    {"name": "Zone", "bus": "rack-a", "id": 6}, {"bus": "rack-a", "id": 7, "zone": "x"}]})",
            {"amplifiers[1].name: \"main l\" is an amplifier's name already",
             "amplifiers[2].name: \"Main-L\" makes the same topic name \"main_l\" as \"Main L\"",
             "amplifiers[3].name: \"##\" has no letter or digit to name its topics",
             "amplifiers[4].name: \"Zone\" would take the topic name \"zone\", which the service's own topics use",
             "amplifiers[5].zone: unknown key (an amplifier has name, bus, id and zones)",
             "amplifiers[5].name: missing"}},
        FaultCase{"Zones",
                  "{\"name\": \"H\", " BUSES R"(, "amplifiers": [
                    {"name": "A", "bus": "rack-a", "id": 1, "zones": "Mains"},
                    {"name": "B", "bus": "rack-a", "id": 2, "zones": ["Mains", 3, "Mains", "--"]},
                    {"name": "C", "bus": "rack-a", "id": 3, "zones": ["Front Fill"]},
                    {"name": "D", "bus": "rack-a", "id": 4, "zones": ["front-fill"]}]})",
                  {"amplifiers[0].zones: is a string, not a list of zone names",
                   "amplifiers[1].zones[1]: is a number, not a zone name",
                   "amplifiers[1].zones[2]: zone \"Mains\" is named twice",
                   "amplifiers[1].zones[3]: \"--\" has no letter or digit to name its topics",
                   "amplifiers[3].zones: zone \"front-fill\" makes the same topic name \"front_fill\" as zone \"Front "
                   "Fill\""}}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvo::testing
