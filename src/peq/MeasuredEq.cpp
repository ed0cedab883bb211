/*
 * Parses an equaliser's filter-settings text into filters, preamp notes and the Channel line each
 * filter falls under. For each channel it turns at most kPeqBandCount peaking filters into PEQ
 * bands fitted to the values a band can hold, then measures how far those bands' summed response
 * lies from what every ON filter of the file asks for. ReadMeasuredEqFile checks size and encoding
 * and passes the text to ReadMeasuredEq, which reads line by line through ReadLine and stops at
 * the first error. PlanEqImport then ranks the filters, places them in bands, writes the report
 * and computes the fit. Responses are audio-EQ-cookbook biquads evaluated at kFitPointCount
 * log-spaced points. StoreBands and FilterFileText write bands back out, into a program record and
 * as file text.
 */
#include "peq/MeasuredEq.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include "state/AppState.h"
#include "state/ProgramApply.h"

namespace talvo {

namespace {

constexpr double kPi = std::numbers::pi;

// Only peaking filters become bands; their values must lie where a band can be put.
constexpr const char *kPeakingType = "PK";
// Filters of type NONE are reported as no filter and left out of the fit.
constexpr const char *kNoFilterType = "NONE";
// A peaking filter's gain beyond this is no room correction; a band takes -12..+12 of it.
constexpr double kMaxAskedGain = 60.0;

// The enum's values index ReadLine's seen array, so their order fixes Fc at 0, Gain at 1 and Q at
// 2.
enum class Key { Fc, Gain, Q };

// An empty result tells ReadLine both that the word after ON is a type rather than a key, and that
// a later word is one to skip.
std::optional<Key> KeyOf(const QString &token)
{
    if (token.compare(QLatin1String("Fc"), Qt::CaseInsensitive) == 0)
        return Key::Fc;
    if (token.compare(QLatin1String("Gain"), Qt::CaseInsensitive) == 0)
        return Key::Gain;
    if (token.compare(QLatin1String("Q"), Qt::CaseInsensitive) == 0)
        return Key::Q;
    return std::nullopt;
}

const char *KeyName(Key key)
{
    switch (key) {
    case Key::Fc:
        return "Fc";
    case Key::Gain:
        return "Gain";
    case Key::Q:
        return "Q";
    }
    // This is reached only by a value outside the three keys.
    return "";
}

// The unit a key's value may carry, written apart or glued: the factor it stands for, or
// nothing when it is no unit of that key.
std::optional<double> UnitFactor(Key key, const QString &unit)
{
    // A bare number takes factor 1 for every key. Q has no unit at all, so any unit written after
    // a Q value is refused.
    if (unit.isEmpty())
        return 1.0;
    if (key == Key::Fc && unit.compare(QLatin1String("Hz"), Qt::CaseInsensitive) == 0)
        return 1.0;
    if (key == Key::Fc && unit.compare(QLatin1String("kHz"), Qt::CaseInsensitive) == 0)
        return 1000.0;
    if (key == Key::Gain && unit.compare(QLatin1String("dB"), Qt::CaseInsensitive) == 0)
        return 1.0;
    return std::nullopt;
}

// Units of every key are listed, so a unit written apart under the wrong key is caught as an error
// rather than passed over.
bool IsUnit(const QString &word)
{
    for (const char *unit : {"Hz", "kHz", "dB"})
        if (word.compare(QLatin1String(unit), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A decimal number, a decimal comma allowed (some locales write one), with letters glued after
// it taken apart as its unit. No "nan" or "inf": what is no plain number is refused.
bool SplitNumber(const QString &token, double &value, QString &unit)
{
    // Examples: "63", "-5.0", "1,5", ".5" and "2e3" are accepted, and "63Hz" splits into "63" and
    // "Hz". "1.2.3", "nan" and "0x10" do not match.
    static const QRegularExpression form(
        QStringLiteral("^([+-]?(?:[0-9]+(?:[.,][0-9]*)?|[.,][0-9]+)(?:[eE][+-]?[0-9]+)?)([A-Za-z]*)$"));
    const QRegularExpressionMatch m = form.match(token);
    if (!m.hasMatch())
        return false;
    QString number = m.captured(1);
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    value = number.toDouble(&ok);
    unit = m.captured(2);
    // An exponent too large for a double, as in "1e999", ends as a refusal here, because the value
    // is not finite or ok is false.
    return ok && std::isfinite(value);
}

QString Quoted(const QString &text)
{
    return QStringLiteral("\"%1\"").arg(text);
}

QString LineError(int line, const QString &what, const QString &text)
{
    return QStringLiteral("line %1: %2: %3").arg(line).arg(what, Quoted(text));
}

QString Plain(double value)
{
    // Up to 7 significant digits, so 63 prints "63" and 0.70710678 prints "0.7071068".
    return QString::number(value, 'g', 7);
}

// A value with at most `decimals` decimals and no trailing zeros: 1560, 63.7, 1000.5.
QString Trimmed(double value, int decimals)
{
    // Examples: 1000.50 with 2 decimals is "1000.50", which becomes "1000.5". -0.001 gives
    // "-0.00", then "-0.", then "-0", and is returned as "0".
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString BandText(const PeqBand &band)
{
    // Gains under 0.05 in size would print as "-0.0" or "0.0" with a sign that means nothing, so
    // they show as 0.0.
    const double gain = std::fabs(band.gain) < 0.05 ? 0.0 : band.gain;
    return QStringLiteral("%1 Hz, %2 dB, Q %3")
        .arg(Trimmed(band.freq, 2), QString::number(gain, 'f', 1), QString::number(band.q, 'f', 1));
}

QString FilterLabel(const MeasuredFilter &filter)
{
    // A number of 0 means the line wrote no number, or one too large for an int.
    return filter.number > 0 ? QStringLiteral("Filter %1").arg(filter.number) : QStringLiteral("Filter");
}

// At most one of filter and preamp is set. A non-empty error makes ReadMeasuredEq stop at this
// line.
struct LineOutcome {
    std::optional<MeasuredFilter> filter;
    std::optional<MeasuredNote> preamp;
    QString error;
};

// One line of the file. A line that is neither a filter line nor a preamp line is skipped.
LineOutcome ReadLine(int lineNumber, QString line)
{
    // This matches both "Filter 1: ..." and "Filter: ...". Group 1 holds the optional number and
    // group 2 everything after the colon.
    static const QRegularExpression filterLine(QStringLiteral("^filter\\s*([0-9]+)?\\s*:(.*)$"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression preampLine(QStringLiteral("^preamp\\s*:\\s*(\\S+)\\s*(dB)?\\s*$"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression space(QStringLiteral("\\s+"));

    LineOutcome outcome;
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')) ||
        line.startsWith(QLatin1String("//")))
        return outcome;
    // A comment after the values.
    if (const qsizetype hash = line.indexOf(QLatin1Char('#')); hash > 0)
        line = line.left(hash).trimmed();

    if (const QRegularExpressionMatch m = preampLine.match(line); m.hasMatch()) {
        double value = 0.0;
        QString unit;
        // A preamp line whose value is not a number, or whose glued unit is not dB, is skipped
        // without an error and without a note.
        if (SplitNumber(m.captured(1), value, unit) && UnitFactor(Key::Gain, unit))
            outcome.preamp = MeasuredNote{lineNumber, line};
        return outcome;
    }
    const QRegularExpressionMatch m = filterLine.match(line);
    if (!m.hasMatch())
        return outcome;

    MeasuredFilter filter;
    filter.line = lineNumber;
    filter.text = line;
    if (!m.captured(1).isEmpty()) {
        bool ok = false;
        const int number = m.captured(1).toInt(&ok);
        filter.number = ok ? number : 0;
    }
    const QStringList tokens = m.captured(2).split(space, Qt::SkipEmptyParts);
    // Only ON or OFF may follow the colon. "Filter 1: PK ..." is an error for the whole file.
    if (tokens.isEmpty() || (tokens[0].compare(QLatin1String("ON"), Qt::CaseInsensitive) != 0 &&
                             tokens[0].compare(QLatin1String("OFF"), Qt::CaseInsensitive) != 0)) {
        outcome.error = LineError(lineNumber, QStringLiteral("a filter line starts with ON or OFF"), line);
        return outcome;
    }
    filter.on = tokens[0].compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0;
    qsizetype i = 1;
    // The word after ON/OFF is taken as the type unless it is a key. So "ON Fc 100 ..." leaves the
    // type empty. The type is upper-cased, so "pk" matches PK.
    if (i < tokens.size() && !KeyOf(tokens[i]))
        filter.type = tokens[i++].toUpper();
    if (!filter.on) {
        // An OFF filter is ignored whatever else it says.
        outcome.filter = filter;
        return outcome;
    }
    // A shelf's slope written after its type: "6dB" or "12 dB".
    static const QRegularExpression slopeForm(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)(dB)?$"),
                                              QRegularExpression::CaseInsensitiveOption);
    // A bare number such as "6" with no dB is not taken as a slope. The key loop then skips it as
    // an unknown word. Any type may carry a slope, but only shelves use it.
    if (i < tokens.size()) {
        if (const QRegularExpressionMatch slope = slopeForm.match(tokens[i]); slope.hasMatch()) {
            const bool glued = !slope.captured(2).isEmpty();
            const bool apart =
                !glued && i + 1 < tokens.size() && tokens[i + 1].compare(QLatin1String("dB"), Qt::CaseInsensitive) == 0;
            if (glued || apart) {
                filter.slopeDb = slope.captured(1).toDouble();
                i += glued ? 1 : 2;
            }
        }
    }

    std::array<bool, 3> seen{};
    for (; i < tokens.size(); ++i) {
        const std::optional<Key> key = KeyOf(tokens[i]);
        if (!key)
            continue;  // a word this reader has no use for ("BW", "Oct", "12dB" of a shelf)
        const char *name = KeyName(*key);
        // A key written twice refuses the whole file, so later values cannot silently override
        // earlier ones.
        if (seen[static_cast<std::size_t>(*key)]) {
            outcome.error = LineError(lineNumber, QStringLiteral("%1 is written twice").arg(QLatin1String(name)), line);
            return outcome;
        }
        seen[static_cast<std::size_t>(*key)] = true;
        if (i + 1 >= tokens.size()) {
            outcome.error = LineError(lineNumber, QStringLiteral("%1 has no value").arg(QLatin1String(name)), line);
            return outcome;
        }
        // The value is whatever token follows the key. "Fc Gain -3" therefore fails with "Fc
        // 'Gain' is not a number".
        const QString &valueText = tokens[++i];
        double value = 0.0;
        QString unit;
        std::optional<double> factor;
        if (SplitNumber(valueText, value, unit))
            factor = UnitFactor(*key, unit);
        // A glued unit of another key, such as "63dB" after Fc, also lands here and is reported as
        // not a number.
        if (!factor) {
            outcome.error = LineError(
                lineNumber, QStringLiteral("%1 '%2' is not a number").arg(QLatin1String(name), valueText), line);
            return outcome;
        }
        // The unit written apart; a unit of another value ("Fc 63 dB") is a mistake, not a word
        // to pass over.
        if (unit.isEmpty() && i + 1 < tokens.size() && IsUnit(tokens[i + 1])) {
            const std::optional<double> apart = UnitFactor(*key, tokens[i + 1]);
            if (!apart) {
                outcome.error = LineError(
                    lineNumber,
                    QStringLiteral("%1 '%2 %3' has the wrong unit").arg(QLatin1String(name), valueText, tokens[i + 1]),
                    line);
                return outcome;
            }
            factor = apart;
            ++i;
        }
        // For example, "Fc 1.5 kHz" becomes 1.5 × 1000 = 1500 Hz.
        value *= *factor;
        switch (*key) {
        case Key::Fc:
            filter.asked.freq = value;
            break;
        case Key::Gain:
            filter.asked.gain = value;
            break;
        case Key::Q:
            filter.asked.q = value;
            break;
        }
    }

    filter.hasFc = seen[static_cast<std::size_t>(Key::Fc)];
    filter.hasGain = seen[static_cast<std::size_t>(Key::Gain)];
    filter.hasQ = seen[static_cast<std::size_t>(Key::Q)];

    // Only PK lines are held to a band's ranges. Other types keep whatever they say, and
    // FilterResponseDb judges them later for the fit.
    if (filter.type == QLatin1String(kPeakingType)) {
        for (Key key : {Key::Fc, Key::Gain, Key::Q}) {
            if (!seen[static_cast<std::size_t>(key)]) {
                outcome.error = LineError(lineNumber,
                                          QStringLiteral("a peaking filter needs Fc, Gain and Q, and %1 is missing")
                                              .arg(QLatin1String(KeyName(key))),
                                          line);
                return outcome;
            }
        }
        // Where no band can go, the file asks for something the amplifier cannot do.
        if (filter.asked.freq < kPeqMinFreq || filter.asked.freq > kPeqMaxFreq) {
            outcome.error = LineError(lineNumber,
                                      QStringLiteral("Fc %1 Hz is outside what a band can take (%2 Hz to %3 Hz)")
                                          .arg(Plain(filter.asked.freq), Plain(kPeqMinFreq), Plain(kPeqMaxFreq)),
                                      line);
            return outcome;
        }
        // No equaliser asks for more; far beyond it the response would not even be a number.
        if (std::fabs(filter.asked.gain) > kMaxAskedGain) {
            outcome.error =
                LineError(lineNumber,
                          QStringLiteral("Gain %1 dB is beyond any equaliser filter (at most %2 dB either way)")
                              .arg(Plain(filter.asked.gain), Plain(kMaxAskedGain)),
                          line);
            return outcome;
        }
        if (filter.asked.q < kPeqMinQ || filter.asked.q > kPeqMaxQ) {
            outcome.error = LineError(lineNumber,
                                      QStringLiteral("Q %1 is outside what a band can take (%2 to %3)")
                                          .arg(Plain(filter.asked.q), Plain(kPeqMinQ), Plain(kPeqMaxQ)),
                                      line);
            return outcome;
        }
    }
    outcome.filter = filter;
    return outcome;
}

// UTF-16 saved without a byte-order mark: text of the Latin letters, digits and signs a filter
// file is written in has a zero in every second byte. Little-endian when the zeros are the odd
// bytes, big-endian when they are the even ones; nothing when the bytes are not so.
std::optional<QStringConverter::Encoding> Utf16WithoutMark(const QByteArray &bytes)
{
    // Only the first 4096 bytes (2048 pairs) are examined, and at least two pairs are needed.
    const qsizetype pairs = std::min<qsizetype>(bytes.size(), 4096) / 2;
    if (pairs < 2)
        return std::nullopt;
    qsizetype zeroOdd = 0, zeroEven = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        zeroEven += bytes[2 * i] == '\0';
        zeroOdd += bytes[2 * i + 1] == '\0';
    }
    // At least 90 % of one parity must be zero and under 10 % of the other. With 100 pairs, for
    // example, 90 or more zero odd bytes and fewer than 10 zero even bytes mean little-endian.
    if (zeroOdd * 10 >= pairs * 9 && zeroEven * 10 < pairs)
        return QStringConverter::Utf16LE;
    if (zeroEven * 10 >= pairs * 9 && zeroOdd * 10 < pairs)
        return QStringConverter::Utf16BE;
    return std::nullopt;
}

// A "Channel:" line: which of the amplifier's two channels the filters below it are for. The
// names are the equalizer's: L and R (its channels 1 and 2), the others of a surround set, which
// this amplifier does not have, and "all". Empty when the line is read, else why not.
QString ReadChannels(const QString &names, bool &left, bool &right)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    const QStringList tokens = names.split(space, Qt::SkipEmptyParts);
    if (tokens.isEmpty())
        return QStringLiteral("a Channel line names no channel");
    // Both flags are cleared before the names are read. A line naming only surround channels or
    // other numbers therefore leaves both false, and the filters under it apply to neither
    // channel.
    left = right = false;
    for (const QString &token : tokens) {
        const QString name = token.toUpper();
        if (name == QLatin1String("ALL")) {
            left = right = true;
        } else if (name == QLatin1String("L") || name == QLatin1String("1")) {
            left = true;
        } else if (name == QLatin1String("R") || name == QLatin1String("2")) {
            right = true;
        } else if (!number.match(name).hasMatch() &&
                   !QStringList{QStringLiteral("C"), QStringLiteral("SUB"), QStringLiteral("LFE"), QStringLiteral("RL"),
                                QStringLiteral("RR"), QStringLiteral("RC"), QStringLiteral("SL"), QStringLiteral("SR")}
                        .contains(name)) {
            return QStringLiteral("channel '%1' is none of L, R, C, SUB, RL, RR, RC, SL, SR, a number or all")
                .arg(token);
        }
    }
    return QString();
}

QString ChannelName(int channel)
{
    return channel == kLeftChannel ? QStringLiteral("LEFT") : QStringLiteral("RIGHT");
}

// The cookbook's coefficients of one second-order section.
struct Biquad {
    // The coefficients are the numerator b0..b2, then the denominator a0..a2.
    double b0, b1, b2, a0, a1, a2;
};

// Deeper than any response an equaliser file asks for: where a notch's zero lands on a point, the
// response there is this, not minus infinity.
constexpr double kFloorDb = -120.0;
constexpr double kButterworthQ = 0.70710678118654752;

// The magnitude in dB of a section at `freq`, taken in the cookbook's form with
// phi = sin^2(w/2),
//   (x0 + x1 + x2)^2 - 4 (x0 x1 + 4 x0 x2 + x1 x2) phi + 16 x0 x2 phi^2,
// for the b's over the same for the a's. The plainer form in cos w and cos 2w cancels almost all
// its digits at low frequencies, where room corrections live (1e-4 dB off at 40 Hz).
double BiquadDb(const Biquad &f, double freq, double sampleRate)
{
    // Here s = sin(pi f / fs) = sin(w/2), so phi is the formula's sin^2(w/2).
    const double s = std::sin(kPi * freq / sampleRate);
    const double phi = s * s;
    auto squared = [phi](double x0, double x1, double x2) {
        const double sum = x0 + x1 + x2;
        return sum * sum - 4.0 * (x0 * x1 + 4.0 * x0 * x2 + x1 * x2) * phi + 16.0 * x0 * x2 * phi * phi;
    };
    const double power = squared(f.b0, f.b1, f.b2) / squared(f.a0, f.a1, f.a2);
    // Rounding can push power just below zero, so it is held at 0 first. log10(0) is minus
    // infinity, which the max turns into kFloorDb.
    return std::max(10.0 * std::log10(std::max(power, 0.0)), kFloorDb);
}

struct Effect {
    double peak = 0.0;  // the largest |dB| on the points
    double area = 0.0;  // the sum of |dB| over the points
};

// This is one band's own curve over the fit points. PlanEqImport ranks filters by its peak and
// then its area.
Effect EffectOf(const PeqBand &filter)
{
    const PeqBand one[] = {filter};
    const FitCurve curve = PeakingCurve(one);
    Effect effect;
    for (double v : curve) {
        effect.peak = std::max(effect.peak, std::fabs(v));
        effect.area += std::fabs(v);
    }
    return effect;
}

}  // namespace

double FitPointFrequency(int point)
{
    // Point 0 gives kFitLowestHz, point kFitPointCount − 1 gives kFitHighestHz, and each point
    // between is a constant ratio above the one before.
    return kFitLowestHz * std::pow(kFitHighestHz / kFitLowestHz, static_cast<double>(point) / (kFitPointCount - 1));
}

double PeakingResponseDb(double freq, const PeqBand &filter, double sampleRate)
{
    // The peaking equaliser of the audio-EQ cookbook, with A = 10^(gain/40), w0 = 2 pi fc / fs
    // and alpha = sin(w0) / 2Q.
    const double a = std::pow(10.0, filter.gain / 40.0);
    const double w0 = 2.0 * kPi * filter.freq / sampleRate;
    const double alpha = std::sin(w0) / (2.0 * filter.q);
    const double cosW0 = std::cos(w0);
    return BiquadDb({1.0 + alpha * a, -2.0 * cosW0, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosW0, 1.0 - alpha / a},
                    freq, sampleRate);
}

std::optional<double> FilterResponseDb(double freq, const MeasuredFilter &filter, QString *why, double sampleRate)
{
    // The reason is stored only when the caller asked for one.
    auto cannot = [why](const QString &reason) -> std::optional<double> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    enum class Shape { Peak, LowShelf, HighShelf, HighPass, LowPass, BandPass, Notch, AllPass };
    static const std::pair<const char *, Shape> kShapes[] = {
        {"PK", Shape::Peak},      {"LS", Shape::LowShelf},   {"LSC", Shape::LowShelf},  {"LSQ", Shape::LowShelf},
        {"HS", Shape::HighShelf}, {"HSC", Shape::HighShelf}, {"HSQ", Shape::HighShelf}, {"HP", Shape::HighPass},
        {"HPQ", Shape::HighPass}, {"LP", Shape::LowPass},    {"LPQ", Shape::LowPass},   {"BP", Shape::BandPass},
        {"NO", Shape::Notch},     {"AP", Shape::AllPass},
    };
    const auto known = std::find_if(std::begin(kShapes), std::end(kShapes),
                                    [&](const auto &entry) { return filter.type == QLatin1String(entry.first); });
    if (filter.type.isEmpty())
        return cannot(QStringLiteral("no filter type written"));
    if (known == std::end(kShapes))
        return cannot(QStringLiteral("the fit knows no %1 filter").arg(filter.type));
    const Shape shape = known->second;
    if (!filter.hasFc)
        return cannot(QStringLiteral("no Fc written"));
    const double fc = filter.asked.freq;
    // Fc must lie strictly between 0 and half the sample rate. The negated test also refuses a
    // NaN.
    if (!(fc > 0.0 && fc < sampleRate / 2.0))
        return cannot(QStringLiteral("Fc %1 Hz is outside 0 to %2 Hz").arg(Plain(fc), Plain(sampleRate / 2.0)));
    const bool shelf = shape == Shape::LowShelf || shape == Shape::HighShelf;
    // Only peaks and shelves need a gain. For the other shapes, the a computed below is never
    // used.
    if ((shelf || shape == Shape::Peak) && !filter.hasGain)
        return cannot(QStringLiteral("no Gain written"));
    const double gain = filter.asked.gain;
    if (std::fabs(gain) > kMaxAskedGain)
        return cannot(QStringLiteral("Gain %1 dB is beyond any equaliser filter").arg(Plain(gain)));
    const double a = std::pow(10.0, gain / 40.0);

    // Shelves without a slope, high-pass and low-pass filters take Q 0.7071 when none is written.
    // A band-pass, notch or all-pass filter without a Q is refused.
    double q = kButterworthQ;
    if (filter.hasQ) {
        q = filter.asked.q;
    } else if (shelf && filter.slopeDb > 0.0) {
        // The cookbook's shelf slope S, 1 for 12 dB an octave.
        const double slope = filter.slopeDb / 12.0;
        // Worked example: 6 dB/octave gives S 0.5. At 6 dB gain, A + 1/A ≈ 2.12, so square ≈ 2.12
        // + 2 = 4.12 and q ≈ 0.49. At S 1, square is 2 and q is 0.7071. A steep slope on a large
        // gain drives square to 0 or below.
        const double square = (a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0;
        if (!(square > 0.0))
            return cannot(QStringLiteral("a slope of %1 dB an octave is steeper than a shelf of this gain can be")
                              .arg(Plain(filter.slopeDb)));
        q = 1.0 / std::sqrt(square);
    } else if (shape == Shape::BandPass || shape == Shape::Notch || shape == Shape::AllPass) {
        return cannot(QStringLiteral("no Q written"));
    }
    // This also catches a written Q of 0, a negative Q and a NaN.
    if (!(q > 0.0 && std::isfinite(q)))
        return cannot(QStringLiteral("Q %1 is not above 0").arg(Plain(q)));

    const double w0 = 2.0 * kPi * fc / sampleRate;
    const double cosW0 = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double root = 2.0 * std::sqrt(a) * alpha;
    Biquad f{};
    switch (shape) {
    case Shape::Peak:
        // A PK filter goes through the same routine as the bands, so a band with equal values
        // matches it exactly.
        return PeakingResponseDb(freq, {fc, gain, q}, sampleRate);
    case Shape::LowShelf:
        f = {a * ((a + 1.0) - (a - 1.0) * cosW0 + root), 2.0 * a * ((a - 1.0) - (a + 1.0) * cosW0),
             a * ((a + 1.0) - (a - 1.0) * cosW0 - root), (a + 1.0) + (a - 1.0) * cosW0 + root,
             -2.0 * ((a - 1.0) + (a + 1.0) * cosW0),     (a + 1.0) + (a - 1.0) * cosW0 - root};
        break;
    case Shape::HighShelf:
        f = {a * ((a + 1.0) + (a - 1.0) * cosW0 + root), -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW0),
             a * ((a + 1.0) + (a - 1.0) * cosW0 - root), (a + 1.0) - (a - 1.0) * cosW0 + root,
             2.0 * ((a - 1.0) - (a + 1.0) * cosW0),      (a + 1.0) - (a - 1.0) * cosW0 - root};
        break;
    case Shape::HighPass:
        f = {(1.0 + cosW0) / 2.0, -(1.0 + cosW0), (1.0 + cosW0) / 2.0, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha};
        break;
    case Shape::LowPass:
        f = {(1.0 - cosW0) / 2.0, 1.0 - cosW0, (1.0 - cosW0) / 2.0, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha};
        break;
    case Shape::BandPass:
        f = {alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha};
        break;
    case Shape::Notch:
        f = {1.0, -2.0 * cosW0, 1.0, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha};
        break;
    case Shape::AllPass:
        return 0.0;  // it moves the phase only
    }
    return BiquadDb(f, freq, sampleRate);
}

// Adding dB values gives the response of the filters in cascade. An empty span gives a flat curve
// of zeros.
FitCurve PeakingCurve(std::span<const PeqBand> filters)
{
    FitCurve curve{};
    for (int i = 0; i < kFitPointCount; ++i) {
        const double f = FitPointFrequency(i);
        double sum = 0.0;
        for (const PeqBand &filter : filters)
            sum += PeakingResponseDb(f, filter);
        curve[static_cast<std::size_t>(i)] = sum;
    }
    return curve;
}

// This count covers every channel. The overload below restricts it to one.
int MeasuredEq::peakingCount() const
{
    return static_cast<int>(
        std::count_if(filters.begin(), filters.end(), [](const MeasuredFilter &f) { return f.peaking(); }));
}

int MeasuredEq::peakingCount(int channel) const
{
    return static_cast<int>(std::count_if(filters.begin(), filters.end(), [channel](const MeasuredFilter &f) {
        return f.peaking() && f.appliesTo(channel);
    }));
}

QString NothingForChannel(const MeasuredEq &eq, int channel)
{
    if (eq.peakingCount(channel) > 0)
        return QString();
    QStringList others;
    for (const MeasuredFilter &f : eq.filters)
        if (f.peaking() && !f.appliesTo(channel) && !others.contains(QStringLiteral("line %1").arg(f.channelLine)))
            others << QStringLiteral("line %1").arg(f.channelLine);
    return QStringLiteral(
               "no peaking filter is ON for the %1 channel (the file's Channel lines, %2, give them to other channels)")
        .arg(ChannelName(channel), others.join(QStringLiteral(", ")));
}

MeasuredEqRead ReadMeasuredEq(const QString &text)
{
    MeasuredEqRead read;
    // A file of only blanks is refused as empty.
    if (text.trimmed().isEmpty()) {
        read.error = QStringLiteral("the file is empty");
        return read;
    }
    static const QRegularExpression channelLine(QStringLiteral("^channel\\s*:(.*)$"),
                                                QRegularExpression::CaseInsensitiveOption);
    MeasuredEq eq;
    int channelLineNumber = 0;
    QString channelText;
    // Before any Channel line, filters apply to both channels and carry channelLine 0.
    bool left = true, right = true;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const int lineNumber = static_cast<int>(n + 1);
        QString line = lines[n].trimmed();
        if (const qsizetype hash = line.indexOf(QLatin1Char('#')); hash > 0)
            line = line.left(hash).trimmed();
        // A Channel line holds for every filter after it until the next Channel line. It is
        // matched here so that ReadLine never sees it.
        if (const QRegularExpressionMatch m = channelLine.match(line); m.hasMatch()) {
            const QString error = ReadChannels(m.captured(1), left, right);
            if (!error.isEmpty()) {
                read.error = LineError(lineNumber, error, line);
                read.errorLine = lineNumber;
                return read;
            }
            channelLineNumber = lineNumber;
            channelText = line;
            continue;
        }
        // ReadLine gets the raw line and trims it and strips its comment itself.
        LineOutcome outcome = ReadLine(lineNumber, lines[n]);
        if (outcome.filter) {
            outcome.filter->channelLine = channelLineNumber;
            outcome.filter->channelText = channelText;
            outcome.filter->forLeft = left;
            outcome.filter->forRight = right;
        }
        if (!outcome.error.isEmpty()) {
            read.error = outcome.error;
            read.errorLine = lineNumber;
            return read;
        }
        if (outcome.filter)
            eq.filters.push_back(std::move(*outcome.filter));
        if (outcome.preamp)
            eq.preamps.push_back(std::move(*outcome.preamp));
    }
    // The whole file needs at least one ON peaking filter. Whether each channel gets one is
    // checked later through NothingForChannel.
    if (eq.peakingCount() == 0) {
        read.error =
            eq.filters.empty()
                ? QStringLiteral(
                      "no filter line in the file (a line such as \"Filter 1: ON PK Fc 63 Hz Gain -5.0 dB Q 4.00\")")
                : QStringLiteral(
                      "no peaking filter is ON (a line such as \"Filter 1: ON PK Fc 63 Hz Gain -5.0 dB Q 4.00\")");
        return read;
    }
    read.eq = std::move(eq);
    return read;
}

MeasuredEqRead ReadMeasuredEqFile(const QString &path)
{
    MeasuredEqRead read;
    const QFileInfo info(path);
    if (!info.exists()) {
        read.error = QStringLiteral("%1: no such file").arg(path);
        return read;
    }
    if (!info.isFile()) {
        read.error = QStringLiteral("%1 is not a regular file").arg(path);
        return read;
    }
    if (info.size() > kMaxFilterFileBytes) {
        read.error = QStringLiteral("%1 is %2 bytes long, too long for a filter file (at most %3)")
                         .arg(path)
                         .arg(info.size())
                         .arg(kMaxFilterFileBytes);
        return read;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return read;
    }
    // One byte more than allowed: a file that grew since it was looked at is still refused.
    const QByteArray bytes = file.read(kMaxFilterFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        read.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return read;
    }
    if (bytes.size() > kMaxFilterFileBytes) {
        read.error =
            QStringLiteral("%1 is too long for a filter file (at most %2 bytes)").arg(path).arg(kMaxFilterFileBytes);
        return read;
    }
    // When Qt cannot tell the encoding from the data, the UTF-16 check runs. Failing that, the
    // bytes are read as UTF-8.
    std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(bytes);
    if (!encoding)
        encoding = Utf16WithoutMark(bytes);
    const bool utf16 = encoding == QStringConverter::Utf16 || encoding == QStringConverter::Utf16LE ||
                       encoding == QStringConverter::Utf16BE;
    QStringDecoder decode(encoding.value_or(QStringConverter::Utf8));
    QString text = decode(bytes);
    // UTF-16 text has an even number of bytes, so an odd count or a decoding error refuses the
    // file.
    if (utf16 && (decode.hasError() || bytes.size() % 2 != 0)) {
        read.error = QStringLiteral("%1 is UTF-16 text that cannot be read as such (%2 bytes, a character cut in two?)")
                         .arg(path)
                         .arg(bytes.size());
        return read;
    }
    // A byte-order mark still at the start is dropped, so the first line's patterns anchor at its
    // first letter.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    read = ReadMeasuredEq(text);
    // Reading errors carry the path in front of them, like the file errors above.
    if (!read.ok())
        read.error = QStringLiteral("%1: %2").arg(path, read.error);
    return read;
}

double ImportedFrequency(double asked)
{
    // Reset (and the default program) put 30 Hz into band 1, which lies between two grid steps;
    // a frequency the editor itself gives a band stays as it is, so that a default program's
    // bands come back unchanged from their own export.
    for (const PeqBand &band : kDefaultBands)
        if (asked == band.freq)
            return asked;
    // The nearest step, judged by ratio as the grid is spaced: 90.2 Hz lies next to 90.1 Hz,
    // not the 94 Hz above it.
    const auto grid = PeqFrequencyTable();
    // above is the grid step taken for the frequency.
    const auto above = static_cast<std::size_t>(FreqToColumn(asked));
    // When the step is at or below the asked frequency, or there is no step below it, there is
    // nothing to compare, and that step is used.
    if (above == 0 || grid[above] <= asked)
        return grid[above];
    const double below = grid[above - 1];
    return asked / below < grid[above] / asked ? below : grid[above];
}

double ImportedGain(double asked)
{
    // The gain is rounded to a tenth and then held to a band's range. For example, -5.04 becomes
    // -5.0, and anything past the limits becomes the limit.
    return std::clamp(std::round(asked * 10.0) / 10.0, kPeqMinGain, kPeqMaxGain);
}

double ImportedQ(double asked)
{
    return std::clamp(std::round(asked * 10.0) / 10.0, kPeqMinQ, kPeqMaxQ);
}

EqImportPlan PlanEqImport(const MeasuredEq &eq, const PeqBands &current, int channel)
{
    EqImportPlan plan;
    // Bands that no filter takes keep their current values but are marked flat.
    plan.bands = current;
    plan.flats = {true, true, true};

    // The peaking filters by their effect on the response: the largest peak first, the wider
    // of two equal peaks first, then the earlier line.
    std::vector<std::size_t> peaking;
    // This is indexed by filter position. Entries for filters that are not peaking for this
    // channel stay at zero and are never read.
    std::vector<Effect> effects(eq.filters.size());
    for (std::size_t i = 0; i < eq.filters.size(); ++i) {
        if (!eq.filters[i].peaking() || !eq.filters[i].appliesTo(channel))
            continue;
        peaking.push_back(i);
        effects[i] = EffectOf(eq.filters[i].asked);
    }
    std::vector<std::size_t> ranked = peaking;
    // stable_sort keeps file order among filters whose peak and area are both equal, so the
    // earlier line ranks first.
    std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t x, std::size_t y) {
        if (effects[x].peak != effects[y].peak)
            return effects[x].peak > effects[y].peak;
        return effects[x].area > effects[y].area;
    });
    std::vector<std::size_t> kept(ranked.begin(), ranked.begin() + std::min<std::size_t>(ranked.size(), kPeqBandCount));
    // The kept filters go back into file order, so band numbers given by position follow the file.
    std::sort(kept.begin(), kept.end());

    // Which band each kept filter takes.
    std::array<bool, kPeqBandCount + 1> numberTaken{};
    bool byNumber = true;
    for (std::size_t i : kept) {
        const int n = eq.filters[i].number;
        // A filter's own number becomes its band only when every kept filter has a distinct number
        // from 1 to kPeqBandCount. With Filters 1, 2 and 5 kept, 5 is out of range, so they take
        // bands 1, 2 and 3 in file order.
        if (n < 1 || n > kPeqBandCount || numberTaken[static_cast<std::size_t>(n)]) {
            byNumber = false;
            break;
        }
        numberTaken[static_cast<std::size_t>(n)] = true;
    }
    // A value of 0 marks a filter that got no band.
    std::vector<int> bandOf(eq.filters.size(), 0);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const std::size_t i = kept[k];
        const int band = byNumber ? eq.filters[i].number : static_cast<int>(k) + 1;
        bandOf[i] = band;
        const std::size_t slot = static_cast<std::size_t>(band - 1);
        const PeqBand &a = eq.filters[i].asked;
        plan.bands[slot] = {ImportedFrequency(a.freq), ImportedGain(a.gain), ImportedQ(a.q)};
        plan.flats[slot] = false;
        plan.sourceLine[slot] = eq.filters[i].line;
    }

    // The report in file order, preamp lines among the filters.
    std::vector<EqReportLine> lines;
    for (std::size_t i = 0; i < eq.filters.size(); ++i) {
        const MeasuredFilter &f = eq.filters[i];
        const QString head = QStringLiteral("line %1 (%2): ").arg(f.line).arg(FilterLabel(f));
        QString text;
        // The checks run in this order, so a filter for another channel is reported as such even
        // when it is OFF.
        if (!f.appliesTo(channel)) {
            text = head + QStringLiteral("for another channel (line %1: %2); skipped for the %3 channel")
                              .arg(f.channelLine)
                              .arg(f.channelText, ChannelName(channel));
        } else if (!f.on) {
            text = head + QStringLiteral("OFF; ignored");
        } else if (f.type == QLatin1String(kNoFilterType)) {
            text = head + QStringLiteral("no filter (None); ignored");
        } else if (f.type.isEmpty()) {
            text = head + QStringLiteral("no filter type written; not imported, not counted in the fit");
        } else if (!f.peaking()) {
            text = head + QStringLiteral("%1 is not a peaking filter; not imported (only peaking filters become bands)")
                              .arg(f.type);
            QString why;
            // The filter is evaluated at one point only to learn whether the fit can count it. Its
            // refusals depend on the filter, not on the frequency.
            text += FilterResponseDb(kFitLowestHz, f, &why) ? QStringLiteral("; counted in the fit")
                                                            : QStringLiteral("; not counted in the fit: %1").arg(why);
        } else {
            const QString asks =
                QStringLiteral("PK %1 Hz, %2 dB, Q %3").arg(Plain(f.asked.freq), Plain(f.asked.gain), Plain(f.asked.q));
            if (const int band = bandOf[i]) {
                text = head + asks +
                       QStringLiteral(" -> band %1: %2")
                           .arg(band)
                           .arg(BandText(plan.bands[static_cast<std::size_t>(band - 1)]));
                // This compares the asked gain, rounded to a tenth, with the band's gain, so only
                // the clamp to the band's range shows here. A Q held to its range gets no note.
                if (std::round(f.asked.gain * 10.0) / 10.0 != plan.bands[static_cast<std::size_t>(band - 1)].gain)
                    text += QStringLiteral(" (gain limited to %1 dB)")
                                .arg(f.asked.gain < 0 ? Plain(kPeqMinGain) : QStringLiteral("+") + Plain(kPeqMaxGain));
            } else {
                text = head + asks +
                       QStringLiteral("; left out: three bands only, and the three kept change the response more "
                                      "(this one up to %1 dB)")
                           .arg(QString::number(effects[i].peak, 'f', 1));
            }
        }
        lines.push_back({f.line, text});
    }
    // Preamp lines are appended, and the stable sort by line number moves them into place among
    // the filters.
    for (const MeasuredNote &note : eq.preamps)
        lines.push_back(
            {note.line, QStringLiteral("line %1: %2; not imported (the PEQ has no preamp; the channel's gain "
                                       "is set in its gain editor)")
                            .arg(note.line)
                            .arg(note.text)});
    std::stable_sort(lines.begin(), lines.end(),
                     [](const EqReportLine &x, const EqReportLine &y) { return x.line < y.line; });
    for (int b = 0; b < kPeqBandCount; ++b) {
        if (!plan.flats[static_cast<std::size_t>(b)])
            continue;
        lines.push_back({0, QStringLiteral("band %1: no filter left for it; FLAT (keeps %2)")
                                .arg(b + 1)
                                .arg(BandText(plan.bands[static_cast<std::size_t>(b)]))});
    }
    plan.report = std::move(lines);

    // The fit: what every filter that is ON asks for, imported or not.
    for (int i = 0; i < kFitPointCount; ++i) {
        const double f = FitPointFrequency(i);
        double sum = 0.0;
        for (const MeasuredFilter &filter : eq.filters)
            if (filter.on && filter.type != QLatin1String(kNoFilterType) && filter.appliesTo(channel))
                sum += FilterResponseDb(f, filter).value_or(0.0);
        plan.asked[static_cast<std::size_t>(i)] = sum;
    }
    // Flat bands add nothing to the curve, even though they keep their values.
    std::vector<PeqBand> given;
    for (int b = 0; b < kPeqBandCount; ++b)
        if (!plan.flats[static_cast<std::size_t>(b)])
            given.push_back(plan.bands[static_cast<std::size_t>(b)]);
    plan.given = PeakingCurve(given);
    for (int i = 0; i < kFitPointCount; ++i) {
        const double d = std::fabs(plan.asked[static_cast<std::size_t>(i)] - plan.given[static_cast<std::size_t>(i)]);
        // The strict > keeps the first point of the largest difference.
        if (d > plan.fit) {
            plan.fit = d;
            plan.fitPoint = i;
        }
    }
    return plan;
}

QString FitText(const EqImportPlan &plan)
{
    // A fit under 0.005 prints as 0.00 and names no frequency.
    const QString where =
        plan.fit < 0.005 ? QString()
                         : QStringLiteral(" (at %1 Hz)").arg(Trimmed(std::round(FitPointFrequency(plan.fitPoint)), 0));
    return QStringLiteral("largest difference %1 dB%2 between the file's filters and the bands, over 20 Hz-20 kHz")
        .arg(QString::number(plan.fit, 'f', 2), where);
}

void StoreBands(RecordImage &record, int channel, const PeqBands &bands, const PeqFlats &flats)
{
    for (int b = 0; b < kPeqBandCount; ++b) {
        const BandImage image = EncodeBand(bands[static_cast<std::size_t>(b)], flats[static_cast<std::size_t>(b)]);
        // Each band is encoded with its flat flag and copied to its channel's offset in the
        // record.
        std::copy(image.begin(), image.end(), record.begin() + BandImageOffset(channel, b));
    }
}

QString FilterFileText(const PeqBands &bands, const PeqFlats &flats, const QString &heading)
{
    // This is the same layout ReadMeasuredEq reads. A flat band is written OFF, and "ON " is
    // padded to OFF's width so the columns line up.
    QString text = QStringLiteral("Filter Settings file\n\n");
    if (!heading.isEmpty())
        text += heading + QLatin1Char('\n');
    text += QStringLiteral("Equaliser: Generic\n");
    for (int b = 0; b < kPeqBandCount; ++b) {
        const PeqBand &band = bands[static_cast<std::size_t>(b)];
        const bool flat = flats[static_cast<std::size_t>(b)];
        // Hundredths, as the program record keeps them.
        const double gain = std::fabs(band.gain) < 0.005 ? 0.0 : band.gain;
        text += QStringLiteral("Filter %1: %2 PK       Fc %3 Hz  Gain %4 dB  Q %5\n")
                    .arg(b + 1, 2)
                    .arg(flat ? QStringLiteral("OFF") : QStringLiteral("ON "))
                    .arg(Trimmed(band.freq, 2), 7)
                    .arg(QString::number(gain, 'f', 2), 6)
                    .arg(QString::number(band.q, 'f', 2), 6);
    }
    return text;
}

}  // namespace talvo
