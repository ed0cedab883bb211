/*
 * Turns the simulator's command-line arguments into SimOptions: paths, an optional TCP listen
 * address and a list of amplifier configurations, each with its faults. ParseSimArguments walks
 * the arguments once, accepting both "--name value" and "--name=value", and hands each --amp spec
 * to parseAmp. Fault options are not applied when seen. They are stored as setters, in a global
 * list before the first --amp and in the latest amplifier's list after it. After the loop every
 * amplifier runs the global setters first and then its own, so a per-amplifier value wins. Any
 * error returns at once with a one-line message.
 */
#include "sim/SimOptions.h"

#include <functional>
#include <optional>

namespace talvo::sim {
namespace {

// Parses base 10 only and checks an inclusive range; for example, "300" against 1..255 gives
// nullopt, as do empty or non-numeric text.
std::optional<long long> toInteger(const QString &text, long long lo, long long hi)
{
    bool ok = false;
    const long long v = text.toLongLong(&ok, 10);
    if (!ok || v < lo || v > hi)
        return std::nullopt;
    return v;
}

std::optional<double> toNumber(const QString &text, double lo, double hi)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    // Written as a negated range test so that a NaN result is also rejected, since every
    // comparison with NaN is false.
    if (!ok || !(v >= lo && v <= hi))
        return std::nullopt;
    return v;
}

// "ID[:SUB][,firmware=X.Y][,bridge=0|1][,program=N][,slots=FILE.DMP]"
bool parseAmp(const QString &spec, AmplifierConfig &amp, QString &error)
{
    // The first comma-separated part is the address; every later part must be a KEY=VALUE setting.
    const QStringList parts = spec.split(QLatin1Char(','));
    const QString address = parts.first();
    const QStringList idSub = address.split(QLatin1Char(':'));
    // "1:2:3" has three parts and ",bridge=1" has an empty address; both are rejected here.
    if (idSub.size() > 2 || address.isEmpty()) {
        error = QStringLiteral("--amp %1: the address is ID or ID:SUB").arg(spec);
        return false;
    }
    const auto id = toInteger(idSub[0], 1, 255);
    if (!id) {
        error = QStringLiteral("--amp %1: ID must be a whole number 1..255").arg(spec);
        return false;
    }
    amp.id = static_cast<std::uint8_t>(*id);
    // Without ":SUB" the sub-address keeps the value AmplifierConfig starts with.
    if (idSub.size() == 2) {
        const auto sub = toInteger(idSub[1], 1, 65535);
        if (!sub) {
            error = QStringLiteral("--amp %1: sub-address must be a whole number 1..65535").arg(spec);
            return false;
        }
        amp.subAddress = static_cast<std::uint16_t>(*sub);
    }

    // Keys already handled, so that each setting may appear at most once per --amp.
    QStringList seen;
    for (int i = 1; i < parts.size(); ++i) {
        const QString &part = parts[i];
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? part : part.left(eq);
        const QString value = eq < 0 ? QString() : part.mid(eq + 1);
        // Both "bridge" (no '=') and "bridge=" (empty value) fail here; "=1" passes with an empty
        // key and is then reported as an unknown setting.
        if (eq < 0 || value.isEmpty()) {
            error = QStringLiteral("--amp %1: '%2' needs a value (KEY=VALUE)").arg(spec, part);
            return false;
        }
        if (seen.contains(key)) {
            error = QStringLiteral("--amp %1: %2 given twice").arg(spec, key);
            return false;
        }
        seen << key;
        if (key == QLatin1String("firmware")) {
            // Exactly two dot-separated numbers: "2.5" gives 2 and 5, "2.05" gives 2 and 5 as
            // well, while "2" and "2.5.1" fail.
            const QStringList mm = value.split(QLatin1Char('.'));
            const auto major = mm.size() == 2 ? toInteger(mm[0], 0, 255) : std::nullopt;
            const auto minor = mm.size() == 2 ? toInteger(mm[1], 0, 255) : std::nullopt;
            if (!major || !minor) {
                error = QStringLiteral("--amp %1: firmware is MAJOR.MINOR, each 0..255 (e.g. 2.5)").arg(spec);
                return false;
            }
            amp.firmwareMajor = static_cast<std::uint8_t>(*major);
            amp.firmwareMinor = static_cast<std::uint8_t>(*minor);
        } else if (key == QLatin1String("bridge")) {
            if (value != QLatin1String("0") && value != QLatin1String("1")) {
                error = QStringLiteral("--amp %1: bridge is 0 or 1").arg(spec);
                return false;
            }
            amp.bridgeAvailable = value == QLatin1String("1");
        } else if (key == QLatin1String("program")) {
            // The upper bound is kSlotCount, not a literal.
            const auto n = toInteger(value, 1, kSlotCount);
            if (!n) {
                error = QStringLiteral("--amp %1: program is a slot 1..20 (for 21 use --program21)").arg(spec);
                return false;
            }
            amp.runningProgram = static_cast<int>(*n);
        } else if (key == QLatin1String("slots")) {
            QString why;
            // LoadMemoryImage fills amp.slotRecords; its reason is reported prefixed with the
            // whole spec.
            if (!LoadMemoryImage(value, amp.slotRecords, &why)) {
                error = QStringLiteral("--amp %1: %2").arg(spec, why);
                return false;
            }
        } else {
            error = QStringLiteral("--amp %1: unknown setting '%2' (firmware, bridge, program, slots)").arg(spec, key);
            return false;
        }
    }
    return true;
}

using FaultSetter = std::function<void(Faults &)>;

}  // namespace

// A literal text with no values taken from the parser's constants, so a range changed in the
// parser must be changed here by hand.
QString SimUsage()
{
    return QStringLiteral("Usage: talvo-ampsim [OPTIONS]\n"
                          "\n"
                          "Simulates TALVO amplifiers on a serial line. Without --device it opens a new\n"
                          "pseudo-terminal and prints its device path as the first line of standard output;\n"
                          "it then answers there until it is stopped (Ctrl-C or SIGTERM).\n"
                          "\n"
                          "A mode change resets an amplifier as the program's windows show it: after 198\n"
                          "every setting is the default program with both inputs muted at -60.0 dB (the\n"
                          "program name and the mode stay until 195 sets the mode).\n"
                          "\n"
                          "Options:\n"
                          "  --device PATH        serve an existing serial device at 38400 8N1 instead\n"
                          "  --tcp [HOST:]PORT    serve the bus on a TCP listening socket instead, as a serial\n"
                          "                       server on the network does (HOST 127.0.0.1 unless given,\n"
                          "                       PORT 0: any free port); one client at a time. The first\n"
                          "                       line of standard output is then tcp://HOST:PORT\n"
                          "  --amp ID[:SUB][,firmware=X.Y][,bridge=0|1][,program=N][,slots=FILE.DMP]\n"
                          "                       add an amplifier (repeatable). SUB 1..65535 (default 1),\n"
                          "                       firmware (default 2.5), bridge mode available (default 1),\n"
                          "                       running program 1..20 (default 1), memory slots from a\n"
                          "                       2240-byte memory file (default: a few named programs).\n"
                          "                       Without --amp: one amplifier with ID 1.\n"
                          "  --record FILE        write every frame and reply to FILE as JSON lines\n"
                          "  --version            print the version\n"
                          "  --help               this text\n"
                          "\n"
                          "Faults (after an --amp they apply to that amplifier; before the first --amp, to all):\n"
                          "  --no-answer          carry out commands but never answer\n"
                          "  --drop SHARE         drop this share of the replies (0..1)\n"
                          "  --reply-delay MS     answer MS milliseconds after a frame's end mark (default 5)\n"
                          "  --garbage N          put N random bytes on the line before each reply\n"
                          "  --cut-short N        send only the first N bytes of each reply (0..22)\n"
                          "  --program21          report program 21 as running until a program is selected\n"
                          "  --seed N             seed for dropping and garbage (reproducible drills)\n"
                          "\n"
                          "Exit status: 0 stopped, 1 failed (device or record file), 2 bad options.\n");
}

// Returns ok with filled options, or not ok with one error message; on an error the options are
// partly filled and should not be used.
SimOptionsResult ParseSimArguments(const QStringList &args)
{
    SimOptionsResult result;
    SimOptions &opt = result.options;
    // --help or -h anywhere wins before anything is parsed, so "--bogus --help" still succeeds as
    // a help request.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        opt.help = true;
        result.ok = true;
        return result;
    }

    // Fault setters gathered before the first --amp, and one list per --amp, kept index-aligned
    // with opt.amplifiers.
    std::vector<FaultSetter> global;
    std::vector<std::vector<FaultSetter>> perAmp;

    // Returns a copy of result so that every error path can be written as return fail(...).
    const auto fail = [&result](const QString &why) {
        result.ok = false;
        result.error = why;
        return result;
    };

    for (int i = 0; i < args.size(); ++i) {
        QString name = args[i];
        std::optional<QString> inlineValue;
        // Only "--" names are split at '=': "--drop=0.25" becomes name "--drop" with value "0.25";
        // "--device=" gives an empty value, which is then refused.
        if (name.startsWith(QLatin1String("--"))) {
            const qsizetype eq = name.indexOf(QLatin1Char('='));
            if (eq > 0) {
                inlineValue = name.mid(eq + 1);
                name = name.left(eq);
            }
        }
        bool missing = false;
        // Takes the inline value if there is one; otherwise it consumes the next argument by
        // advancing i, so the loop skips it. That argument is taken even if it starts with "-", so
        // "--device --amp" makes "--amp" the path. Nothing left sets missing.
        const auto value = [&]() -> QString {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= args.size()) {
                missing = true;
                return QString();
            }
            return args[++i];
        };
        // Chooses the target by whether an --amp has been seen yet, which is what makes fault
        // options positional.
        const auto addFault = [&](FaultSetter setter) {
            (perAmp.empty() ? global : perAmp.back()).push_back(std::move(setter));
        };
        // Flags must not carry "=VALUE" and never consume the following argument.
        const auto noValue = [&]() { return !inlineValue.has_value(); };

        if (name == QLatin1String("--device") || name == QLatin1String("--record")) {
            const QString v = value();
            if (missing || v.isEmpty())
                return fail(QStringLiteral("%1 needs a path").arg(name));
            // Picks the field this option fills; a non-empty field means the option came earlier.
            QString &target = name == QLatin1String("--device") ? opt.devicePath : opt.recordPath;
            if (!target.isEmpty())
                return fail(QStringLiteral("%1 given twice").arg(name));
            target = v;
        } else if (name == QLatin1String("--tcp")) {
            const QString v = value();
            if (missing || v.isEmpty())
                return fail(QStringLiteral("--tcp needs [HOST:]PORT"));
            if (opt.tcp)
                return fail(QStringLiteral("--tcp given twice"));
            QString why;
            // On failure this yields an empty optional and leaves the reason in why.
            opt.tcp = ParseHostAndPort(v, QStringLiteral("127.0.0.1"), &why, true);
            if (!opt.tcp)
                return fail(QStringLiteral("--tcp '%1': %2").arg(v, why));
        } else if (name == QLatin1String("--amp")) {
            const QString v = value();
            if (missing || v.isEmpty())
                return fail(QStringLiteral("--amp needs ID[:SUB][,KEY=VALUE...]"));
            AmplifierConfig amp;
            QString why;
            if (!parseAmp(v, amp, why))
                return fail(why);
            opt.amplifiers.push_back(amp);
            // Opens this amplifier's own fault list; fault options from here on go to it until the
            // next --amp.
            perAmp.emplace_back();
        } else if (name == QLatin1String("--no-answer") || name == QLatin1String("--program21")) {
            if (!noValue())
                return fail(QStringLiteral("%1 takes no value").arg(name));
            if (name == QLatin1String("--no-answer"))
                addFault([](Faults &f) { f.noAnswer = true; });
            else
                addFault([](Faults &f) { f.program21 = true; });
        } else if (name == QLatin1String("--drop")) {
            // When nothing follows, v is empty and the message shows ''.
            const QString v = value();
            // A fraction from 0 to 1 inclusive: "0.25" passes, while "1.5" and "-0.1" fail.
            const auto share = toNumber(v, 0.0, 1.0);
            if (missing || !share)
                return fail(QStringLiteral("--drop needs a share 0..1 (e.g. 0.25), not '%1'").arg(v));
            addFault([s = *share](Faults &f) { f.dropShare = s; });
        } else if (name == QLatin1String("--reply-delay")) {
            const QString v = value();
            const auto ms = toNumber(v, 0.0, 60000.0);
            if (missing || !ms)
                return fail(QStringLiteral("--reply-delay needs milliseconds 0..60000, not '%1'").arg(v));
            addFault([d = *ms](Faults &f) { f.replyDelayMs = d; });
        } else if (name == QLatin1String("--garbage")) {
            const QString v = value();
            const auto n = toInteger(v, 0, 1000);
            if (missing || !n)
                return fail(QStringLiteral("--garbage needs a byte count 0..1000, not '%1'").arg(v));
            addFault([n = int(*n)](Faults &f) { f.garbageBytes = n; });
        } else if (name == QLatin1String("--cut-short")) {
            const QString v = value();
            // The bound keeps the cut strictly shorter than a full reply frame.
            const auto n = toInteger(v, 0, kReplyFrameSize - 1);
            if (missing || !n)
                return fail(
                    QStringLiteral("--cut-short needs a byte count 0..%1, not '%2'").arg(kReplyFrameSize - 1).arg(v));
            addFault([n = int(*n)](Faults &f) { f.cutShortTo = n; });
        } else if (name == QLatin1String("--seed")) {
            const QString v = value();
            // The range fits a std::uint32_t exactly, so the cast below keeps the value; 0 is
            // refused.
            const auto n = toInteger(v, 1, 4294967295LL);
            if (missing || !n)
                return fail(QStringLiteral("--seed needs a whole number 1..4294967295, not '%1'").arg(v));
            addFault([n = std::uint32_t(*n)](Faults &f) { f.seed = n; });
        } else if (name.startsWith(QLatin1Char('-'))) {
            return fail(QStringLiteral("unknown option %1 (see --help)").arg(name));
        } else {
            return fail(QStringLiteral("unexpected argument '%1' (see --help)").arg(name));
        }
    }

    // Checked after the loop so the order of --device and --tcp does not matter.
    if (opt.tcp && !opt.devicePath.isEmpty())
        return fail(QStringLiteral("--device and --tcp exclude each other"));
    // Without --amp there is one default amplifier; its empty per-amp list keeps the indexes
    // aligned, so global faults still reach it.
    if (opt.amplifiers.empty()) {
        opt.amplifiers.emplace_back();
        perAmp.emplace_back();
    }
    // The global setters run before the amplifier's own, and later setters overwrite earlier ones.
    // With "--drop 0.5 --amp 1 --drop 0.1 --amp 2", amplifier 1 gets 0.1 and amplifier 2 gets 0.5.
    for (std::size_t a = 0; a < opt.amplifiers.size(); ++a) {
        for (const FaultSetter &set : global)
            set(opt.amplifiers[a].faults);
        for (const FaultSetter &set : perAmp[a])
            set(opt.amplifiers[a].faults);
    }
    result.ok = true;
    return result;
}

}  // namespace talvo::sim
