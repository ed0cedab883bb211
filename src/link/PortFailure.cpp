/*
 * Maps errno values and checks on a port's device node to PortFailure kinds, and turns each kind
 * into operator text. After a failed open, ProbeOpenFailure works its way down the checks: no
 * device set, stat, character device, a short open, and tcgetattr. Only after all of those does it
 * blame a lock or fall back to the library's words. ProbeOpenLine checks an open descriptor
 * without blocking, and tells a vanished node apart from a hang-up.
 */
#include "link/PortFailure.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace talvo {

namespace {

QString systemWords(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

PortFailure failure(PortFailure::Kind kind, const QString &device, const QString &detail = QString())
{
    return PortFailure{kind, device, detail};
}

PortFailure fromErrno(int errorNumber, const QString &device)
{
    return failure(OpenFailureKind(errorNumber), device, systemWords(errorNumber));
}

}  // namespace

// Detail is woven in only for the kinds whose text needs the system's words.
QString PortFailure::reason() const
{
    switch (kind) {
    case Kind::None:
        return QString();
    case Kind::NoDeviceSet:
        return QStringLiteral("no device is set for this port");
    case Kind::NoSuchDevice:
        return QStringLiteral("no such device");
    case Kind::PermissionDenied:
        return QStringLiteral("permission denied (add your user to the dialout group: "
                              "sudo usermod -aG dialout $USER, then log in again)");
    case Kind::Busy:
        return QStringLiteral("busy: another program is using it");
    case Kind::NotSerial:
        return QStringLiteral("not a serial device");
    case Kind::BadAddress:
        return QStringLiteral("not a network port: %1").arg(detail);
    case Kind::NameNotFound:
        return QStringLiteral("the host name does not resolve");
    case Kind::Refused:
        return QStringLiteral("the connection was refused (is the serial server listening on that port?)");
    case Kind::Unreachable:
        return detail.isEmpty() ? QStringLiteral("the host cannot be reached")
                                : QStringLiteral("the host cannot be reached: %1").arg(detail);
    case Kind::TimedOut:
        return QStringLiteral("the host did not answer in time");
    case Kind::Dropped:
        return QStringLiteral("the serial server closed the connection");
    case Kind::HungUp:
        return QStringLiteral("the line was hung up");
    case Kind::DeviceGone:
        return QStringLiteral("the device disappeared");
    case Kind::ReadFailed:
        return QStringLiteral("reading failed: %1").arg(detail);
    case Kind::WriteFailed:
        return QStringLiteral("writing failed: %1").arg(detail);
    case Kind::Stalled:
        return QStringLiteral("the port stopped taking bytes");
    case Kind::Other:
        return detail.isEmpty() ? QStringLiteral("unknown error") : detail;
    }
    // Reached only for a kind value outside the enum.
    return detail;
}

// An empty device gives the bare reason, as for NoDeviceSet, which carries an empty device.
QString PortFailure::describe() const
{
    return device.isEmpty() ? reason() : device + QStringLiteral(": ") + reason();
}

// Any errno not listed here maps to Other.
PortFailure::Kind OpenFailureKind(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
        return PortFailure::Kind::NoSuchDevice;
    case EACCES:
    case EPERM:
    case EROFS:
        return PortFailure::Kind::PermissionDenied;
    case EBUSY:
    case ETXTBSY:
        return PortFailure::Kind::Busy;
    case ENOTTY:
    case EINVAL:
    case EISDIR:
        return PortFailure::Kind::NotSerial;
    default:
        return PortFailure::Kind::Other;
    }
}

PortFailure ProbeOpenFailure(const QString &device, bool lockRefused, const QString &fallback)
{
    if (device.isEmpty())
        return failure(PortFailure::Kind::NoDeviceSet, device);
    const QByteArray path = device.toLocal8Bit();

    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return fromErrno(errno, device);
    // A regular file or a directory passes stat but is NotSerial.
    if (!S_ISCHR(st.st_mode))
        return failure(PortFailure::Kind::NotSerial, device);

    // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fromErrno(errno, device);
    termios attributes{};
    const bool isTerminal = ::tcgetattr(fd, &attributes) == 0;
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    ::close(fd);
    // For example, ENOTTY from tcgetattr becomes NotSerial.
    if (!isTerminal)
        return fromErrno(error, device);

    // The device itself opens: what refused was the lock that another port holds on it.
    if (lockRefused)
        return failure(PortFailure::Kind::Busy, device);
    // The node opens and answers as a terminal, so the library's own words are the best cause
    // left.
    return failure(PortFailure::Kind::Other, device, fallback);
}

PortFailure ProbeOpenLine(int descriptor, const QString &device)
{
    pollfd look{descriptor, POLLIN, 0};
    // The zero timeout never blocks, and an interrupted poll is not taken for a loss.
    if (::poll(&look, 1, 0) < 0 && errno != EINTR)
        return failure(PortFailure::Kind::DeviceGone, device);
    // POLLNVAL means the descriptor itself is no longer valid.
    if (look.revents & POLLNVAL)
        return failure(PortFailure::Kind::DeviceGone, device);
    termios attributes{};
    const bool answers = ::tcgetattr(descriptor, &attributes) == 0;
    // The line counts as healthy only while tcgetattr still answers and poll reports neither a
    // hang-up nor an error.
    if (answers && !(look.revents & (POLLHUP | POLLERR)))
        return PortFailure{};

    // A node that is gone went with its device: an adapter pulled out, or a pseudo-terminal
    // whose owner ended.
    struct stat st {};
    // Every other trouble, whether a failed tcgetattr or POLLHUP/POLLERR on a node that still
    // exists, is reported as HungUp.
    if (!device.isEmpty() && ::stat(device.toLocal8Bit().constData(), &st) != 0 && errno == ENOENT)
        return failure(PortFailure::Kind::DeviceGone, device);
    return failure(PortFailure::Kind::HungUp, device);
}

}  // namespace talvo
