/*
 * Converts between crossover frequencies and their text, and maps a typed frequency to a crossover
 * scroll position. FormatFrequency writes the boxes, and ParseFrequencyText reads them back,
 * accepting "." as well as the locale's separator so that written text always parses.
 * CrossoverPositionForFrequency binary-searches CrossoverTable within a bar's limits.
 */
#include "editors/FrequencyText.h"

#include "editors/CrossoverTable.h"

#include <algorithm>
#include <cmath>

namespace talvo {

namespace {

// Fifteen significant digits give the short form of every table value ("35.1", not
// "35.100000000000001") while keeping any value a user could meaningfully type.
QString General(double value)
{
    return QString::number(value, 'g', 15);
}

std::optional<double> ToNumber(const QString &text, const QLocale &base)
{
    QLocale locale = base;
    // "1,5" must not silently become 15 in a locale that groups digits with a comma.
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    if (ok && std::isfinite(value))
        return value;
    return std::nullopt;
}

}  // namespace

QString FormatFrequency(double hz, FrequencyTextForm form)
{
    // Written as a negation so that NaN and exactly 1000 Hz both stay in Hz. 1020 becomes
    // General(1.02) = "1.02KHz", and 2000 gives "2", padded to "2.0KHz" in the Standard form.
    if (!(hz > 1000.0))
        return General(hz) + QStringLiteral("Hz");
    QString kilo = General(hz / 1000.0);
    if (form == FrequencyTextForm::Standard && !kilo.contains(QLatin1Char('.')))
        kilo += QStringLiteral(".0");
    return kilo + QStringLiteral("KHz");
}

std::optional<double> ParseFrequencyText(const QString &text, const QLocale &locale)
{
    const bool kilo = text.contains(QLatin1Char('k'), Qt::CaseInsensitive);
    QString rest;
    rest.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'))
            continue;
        rest += c;
    }
    rest = rest.trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    std::optional<double> value = ToNumber(rest, locale);
    // The C locale is the fallback: in a locale whose decimal separator is a comma, "1.5" copied
    // from a box fails the first read and succeeds here.
    if (!value)
        value = ToNumber(rest, QLocale::c());
    if (!value)
        return std::nullopt;
    return kilo ? *value * 1000.0 : *value;
}

int CrossoverPositionForFrequency(double hz, int minimum, int maximum)
{
    const auto &table = CrossoverTable();
    minimum = std::clamp(minimum, 0, kCrossoverCount - 1);
    maximum = std::clamp(maximum, minimum, kCrossoverCount - 1);
    if (std::isnan(hz) || hz < table[minimum])
        return minimum;
    if (hz > table[maximum])
        return maximum;
    const auto first = table.begin() + minimum;
    const auto last = table.begin() + maximum + 1;
    // lower_bound needs the table to be ascending. A hz that lies between two entries selects the
    // higher entry, and the index is counted from the table's start, not from minimum.
    return static_cast<int>(std::lower_bound(first, last, hz) - table.begin());
}

}  // namespace talvo
