/*
 * Shared helpers for the talvoctl subcommands: they parse arguments into a CommandLine through
 * TakeOption, check numbers against a range, and write refusal lines that return the refused exit
 * status. ConnectRequestFrom turns the connect options into a ConnectRequest. OpenSession first
 * needs a QCoreApplication instance, then builds an AmplifierSession and hands its link to
 * OpenLinkOnPort, which resolves the port text, opens it and reports a later port loss on err.
 * FindCommand maps a subcommand name to its Run function for the caller to invoke.
 */
#include "CliSupport.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include "Commands.h"
#include "link/Link.h"
#include "link/TcpAddress.h"
#include "remote/LiveKeys.h"

namespace talvo::cli {

// The result is kExitRefused, so callers can write `return Refuse(...)` as their exit status; the
// flush makes the line appear even if the process ends right after.
int Refuse(QTextStream &err, const char *command, const QString &message)
{
    err << "talvoctl " << command << ": " << message << '\n';
    err.flush();
    return kExitRefused;
}

bool HelpAsked(const QStringList &args, QTextStream &out, const char *usage)
{
    // Either spelling counts anywhere in the arguments, even after an action or other options.
    if (!args.contains(QLatin1String("--help")) && !args.contains(QLatin1String("-h")))
        return false;
    const QString text = QString::fromUtf8(usage);
    // A line break is added only when the usage lacks a final one, so the output ends in one
    // without an extra blank line.
    out << text << (text.endsWith(u'\n') ? "" : "\n");
    out.flush();
    return true;
}

QString TrimmedRight(QString text)
{
    // Only spaces are removed, not tabs; a name of nothing but spaces becomes empty.
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

std::optional<long long> ParseNumber(const QString &text, long long min, long long max)
{
    return ParseWholeNumber(text, min, max);
}

QString ConnectFailureClause(ConnectOutcome outcome, int id, const QString &port)
{
    // PortLost gives an empty clause because the portLost handler installed by OpenLinkOnPort has
    // already written that line.
    if (outcome == ConnectOutcome::PortLost)
        return QString();
    QString clause = ConnectOutcomeText(outcome, id, port);
    if (clause.endsWith(QLatin1Char('.')))
        clause.chop(1);
    // Only a capital followed by a lower-case letter is lowered, so "No answer ..." becomes "no
    // answer ..." while a leading initialism such as "ID ..." or "COM1 ..." keeps its capitals.
    if (clause.size() > 1 && clause[0].isUpper() && clause[1].isLower())
        clause[0] = clause[0].toLower();
    return clause;
}

std::optional<ConnectRequest> ConnectRequestFrom(const std::optional<QString> &portText,
                                                 const std::optional<QString> &idText,
                                                 const std::optional<QString> &subText, bool mute, const char *command,
                                                 const QString &hint, QTextStream &err)
{
    // An empty value ("--port=") counts as missing; the port is checked before the id, so only the
    // first missing option is reported.
    if (!portText || portText->isEmpty()) {
        Refuse(err, command, QStringLiteral("missing --port COMn, a device path or tcp://HOST:PORT (%1)").arg(hint));
        return std::nullopt;
    }
    if (!idText) {
        Refuse(err, command, QStringLiteral("missing --id N (%1)").arg(hint));
        return std::nullopt;
    }
    ConnectRequest request;
    request.mute = mute;
    const auto id = ParseNumber(*idText, 1, 255);
    if (!id) {
        Refuse(err, command, QStringLiteral("--id '%1' is not a number in 1..255").arg(*idText));
        return std::nullopt;
    }
    request.id = static_cast<int>(*id);
    // --sub is range-checked only when given; otherwise useSubAddress keeps its default.
    if (subText) {
        const auto sub = ParseNumber(*subText, 1, 65535);
        if (!sub) {
            Refuse(err, command, QStringLiteral("--sub '%1' is not a number in 1..65535").arg(*subText));
            return std::nullopt;
        }
        request.useSubAddress = true;
        request.subAddress = static_cast<int>(*sub);
    }
    return request;
}

std::optional<CommandLine> ParseCommandLine(const QStringList &args, const CommandLineSpec &spec, QString &problem)
{
    CommandLine line;
    // Each argument is offered to every value option in turn; TakeOption may advance i past a
    // separate value, so the loop index moves by one or two.
    for (qsizetype i = 0; i < args.size(); ++i) {
        bool taken = false;
        for (const QString &name : spec.valueOptions) {
            // The value already seen is passed in so that TakeOption can refuse a second
            // occurrence of the same option.
            std::optional<QString> value = line.value(name);
            const bool had = value.has_value();
            if (!TakeOption(args, i, name, value, problem))
                continue;
            // A repeated option or a missing value stops the parse at once.
            if (!problem.isEmpty())
                return std::nullopt;
            if (!had)
                line.values.insert(name, *value);
            taken = true;
            break;
        }
        if (taken)
            continue;
        const QString &arg = args[i];
        if (spec.flags.contains(arg)) {
            line.flags.insert(arg);
        } else if (arg.startsWith(QLatin1String("--"))) {
            problem = QStringLiteral("unknown option '%1'").arg(arg);
            return std::nullopt;
        } else if (!spec.positional) {
            problem = QStringLiteral("unexpected argument '%1'").arg(arg);
            return std::nullopt;
        } else {
            line.positional << arg;
        }
    }
    return line;
}

bool TakeOption(const QStringList &args, qsizetype &i, const QString &name, std::optional<QString> &value,
                QString &problem)
{
    const QString &arg = args[i];
    const QString prefix = name + QLatin1Char('=');
    // Matching is exact, so "--portx" is not taken as "--port", while "--port=" gives an empty
    // value.
    if (arg != name && !arg.startsWith(prefix))
        return false;
    if (value) {
        problem = QStringLiteral("%1 given more than once").arg(name);
        return true;
    }
    // For example, "--id=7" gives "7"; "--id 7" takes the next argument and advances i; "--id
    // --sub 2" is refused because the next argument starts with "--".
    if (arg.startsWith(prefix))
        value = arg.mid(prefix.size());
    else if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
        value = args[++i];
    else
        problem = QStringLiteral("%1 needs a value").arg(name);
    // This also returns true when `problem` is set, so the caller stops trying other names and
    // checks `problem`.
    return true;
}

bool OpenLinkOnPort(Link &link, const QString &port, const char *command, QTextStream &err, int &status)
{
    // Case is ignored and up to three digits are accepted: "com07" becomes COM7, COM0 and COM999
    // match but are refused just below, and "COM1000" does not match and is used as a device path.
    static const QRegularExpression comName(QStringLiteral("^[Cc][Oo][Mm]([0-9]{1,3})$"));
    const QRegularExpressionMatch com = comName.match(port);
    QString name = port;
    if (com.hasMatch()) {
        const int number = com.captured(1).toInt();
        if (number < 1 || number > 255) {
            status = Refuse(err, command, QStringLiteral("port '%1' is not COM1..COM255").arg(port));
            return false;
        }
        link.SetPortNumber(number);
        name = QStringLiteral("COM%1").arg(number);
    } else {
        QString problem;
        if (IsTcpPortName(port) && !ParseTcpPortName(port, &problem)) {
            status = Refuse(err, command, QStringLiteral("port '%1': %2").arg(port, problem));
            return false;
        }
        link.SetDeviceOverride(port);
    }
    // The device the port number maps to is shown only when it differs from the name, as in "COM9
    // (/dev/ttyUSB8)".
    const QString device = link.DevicePathFor(link.state().portNumber);
    if (!device.isEmpty() && device != name)
        name += QStringLiteral(" (%1)").arg(device);

    // A port that does not open gives kExitFailed, not a refusal, because the arguments themselves
    // were acceptable.
    if (!link.OpenPort()) {
        err << "talvoctl " << command << ": cannot open " << name << ": " << link.OpenFailure().reason() << '\n';
        err.flush();
        status = kExitFailed;
        return false;
    }
    // Whatever the command is doing, a port lost under it is said at once; the command then
    // ends as its frames fail.
    QObject::connect(&link, &Link::portLost, &link, [&err, command, name](const PortFailure &why) {
        err << "talvoctl " << command << ": " << name << " lost: " << why.reason() << '\n';
        err.flush();
    });
    // Sending is enabled only once the port is open.
    link.state().sendEnabled.store(1);
    link.state().reply.replyAddress = 0;
    return true;
}

std::unique_ptr<AmplifierSession> OpenSession(const QString &port, const char *command, QTextStream &err, int &status)
{
    // The check comes before anything is created, so a refusal leaves no session behind.
    if (!QCoreApplication::instance()) {
        status = Refuse(err, command, QStringLiteral("needs an application object to run its event loop"));
        return nullptr;
    }
    auto session = std::make_unique<AmplifierSession>();
    if (!OpenLinkOnPort(session->link, port, command, err, status))
        return nullptr;
    return session;
}

QString FrameText(const CommandFrame &f)
{
    QString text = QStringLiteral("(command %1:").arg(f.command);
    // The loop is bounded by both the frame's length and kMaxFrameData, so a length larger than
    // the array never reads past it; a length of 0 gives "(command 2:)".
    for (int i = 0; i < f.length && i < kMaxFrameData; ++i)
        text += QStringLiteral(" %1").arg(f.data[static_cast<std::size_t>(i)]);
    return text + QLatin1Char(')');
}

CommandFunction FindCommand(const QString &name)
{
    static const std::pair<const char *, CommandFunction> commands[] = {
        {"frame", RunFrameCommand},
        {"show", RunShowCommand},
        {"pack", RunPackCommand},
        {"send", RunSendCommand},
        {"search", RunSearchCommand},
        {"connect", RunConnectCommand},
        {"set", RunSetCommand},
        {"test", RunTestCommand},
        {"memory", RunMemoryCommand},
        {"plot", RunPlotCommand},
        {"remote", RunRemoteCommand},
        {"eq", RunEqCommand},
        {"inventory", RunInventoryCommand},
        {"venue", RunVenueCommand},
    };
    // A linear, case-sensitive search for an exact match; an unknown name gives nullptr.
    for (const auto &[commandName, function] : commands) {
        if (name == QLatin1String(commandName))
            return function;
    }
    return nullptr;
}

}  // namespace talvo::cli
