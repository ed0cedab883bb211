// What COM Setup offers: the devices present with their COM numbers, the ones the settings name
// (gone, or on the network), and a free number kept for a device none stands for yet.

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "RuntimeSupport.h"
#include "link/PortCatalogue.h"
#include "link/Settings.h"

namespace talvo::testing {
namespace {

void WriteCatalogueSettings(const ScopedConfigHome &home, const QByteArray &text)
{
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/talvo")));
    QFile file(home.settingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

const PortOffer *Find(const QList<PortOffer> &offers, const QString &device)
{
    for (const PortOffer &o : offers) {
        if (o.device == device)
            return &o;
    }
    return nullptr;
}

TEST(PortCatalogue, OffersTheDevicesPresentAndThoseTheSettingsName)
{
    ScopedConfigHome home;
    SimLine line;  // a device that exists: a pseudo-terminal
    WriteCatalogueSettings(
        home, QStringLiteral("; the rack\n[ports]\nCOM7=/dev/ttyUSB3\nCOM8=tcp://10.0.0.5:4001\nCOM9=/nonexistent/tty\n"
                             "COM100=%1\n")
                  .arg(line.devicePath())
                  .toUtf8());
    const QList<SerialDeviceInfo> present{
        {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FT232R USB UART"), QStringLiteral("FTDI"),
         QStringLiteral("A10KZP3Q")},
        {QStringLiteral("/dev/ttyUSB3"), QStringLiteral("CP2102 USB to UART"), QStringLiteral("Silicon Labs"),
         QString()},
        {QStringLiteral("/dev/ttyAMA0"), QString(), QString(), QString()},
    };
    const QList<PortOffer> offers = PortOffers(present);

    struct Expected {
        QString device;
        int port;
        PortOffer::State state;
        QString description;
        QString serial;
    };
    const Expected expected[] = {
        // Its usual number.
        {"/dev/ttyUSB0", 33, PortOffer::State::Present, "FT232R USB UART (FTDI)", "A10KZP3Q"},
        // The settings' number wins over the usual one (36).
        {"/dev/ttyUSB3", 7, PortOffer::State::Present, "CP2102 USB to UART (Silicon Labs)", ""},
        // No number stands for it yet.
        {"/dev/ttyAMA0", 0, PortOffer::State::Present, "", ""},
        {"tcp://10.0.0.5:4001", 8, PortOffer::State::Network, "network serial server", ""},
        // Gone: shown as missing under its number, not replaced.
        {"/nonexistent/tty", 9, PortOffer::State::Missing, "", ""},
        {line.devicePath(), 100, PortOffer::State::Present, "", ""},
    };
    EXPECT_EQ(offers.size(), std::size(expected));
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.device.toStdString());
        const PortOffer *o = Find(offers, e.device);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->port, e.port);
        EXPECT_EQ(o->state, e.state);
        EXPECT_EQ(o->description, e.description);
        EXPECT_EQ(o->serialNumber, e.serial);
    }
    // By COM number, the ones without a number last.
    EXPECT_EQ(offers.first().device, QStringLiteral("/dev/ttyUSB3"));
    EXPECT_EQ(offers.last().device, QStringLiteral("/dev/ttyAMA0"));
}

TEST(PortCatalogue, ADeviceWithoutANumberGetsAFreeOneKeptInTheSettings)
{
    ScopedConfigHome home;
    WriteCatalogueSettings(home, "; the rack\n[ports]\nCOM97=/dev/pts/50\nCOM7=/dev/ttyUSB3\n");
    QString problem;
    // One that a number stands for already keeps it, and nothing is written.
    EXPECT_EQ(PortForDevice(QStringLiteral("/dev/ttyUSB3"), &problem), 7);
    EXPECT_EQ(PortForDevice(QStringLiteral("/dev/ttyUSB0"), &problem), 33);
    EXPECT_EQ(Settings::PortMap().size(), 2);

    // A new one gets the lowest free number above the usual numbering.
    const std::optional<int> server = PortForDevice(QStringLiteral("tcp://10.0.0.5:4001"), &problem);
    ASSERT_TRUE(server) << problem.toStdString();
    EXPECT_EQ(*server, 98);
    EXPECT_EQ(Settings::PortDevicePath(98), QStringLiteral("tcp://10.0.0.5:4001"));
    // Chosen again, the same number; the operator's comment stays.
    EXPECT_EQ(PortForDevice(QStringLiteral("tcp://10.0.0.5:4001"), &problem), 98);
    QFile file(home.settingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("; the rack\n"));
    EXPECT_EQ(PortForDevice(QStringLiteral("/dev/ttyAMA0"), &problem), 99);
}

TEST(PortCatalogue, NamesThatAreNoDeviceAreRefusedAndNothingIsWritten)
{
    ScopedConfigHome home;
    WriteCatalogueSettings(home, "[ports]\nCOM7=/dev/ttyUSB3\n");
    const char *refused[] = {"", "ttyUSB0", "tcp://10.0.0.5", "tcp://host:99999", "COM3"};
    for (const char *name : refused) {
        SCOPED_TRACE(name);
        QString problem;
        EXPECT_FALSE(PortForDevice(QString::fromLatin1(name), &problem));
        EXPECT_FALSE(problem.isEmpty());
    }
    EXPECT_EQ(Settings::PortMap().size(), 1);
}

}  // namespace
}  // namespace talvo::testing
