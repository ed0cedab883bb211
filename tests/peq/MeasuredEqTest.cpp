// Measured EQ files: real-looking filter files of both line forms read into the three bands,
// the fit figure against a computation of its own, the file written from bands and read back,
// and the files that are refused with the line named.

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include <QColor>
#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "peq/EqFitPlot.h"
#include "peq/MeasuredEq.h"
#include "state/AppState.h"
#include "state/ProgramApply.h"

namespace talvo::testing {
namespace {

// ---- An independent computation of the figure: the cookbook peaking filter evaluated as its
// transfer function on the unit circle (complex arithmetic, not the closed magnitude form),
// at 361 points spaced evenly in log frequency from 20 Hz to 20 kHz.

double DirectPeakingDb(double f, double f0, double gainDb, double q)
{
    // A direct evaluation of the peaking biquad's magnitude in dB at frequency f. The gain factor
    // a = 10^(gain/40) is the square root of the linear gain, so at f = f0 |H| = a² and the result
    // is the asked gain; for -8.5 dB, a is about 0.613.
    const double fs = 48000.0;
    const double pi = std::numbers::pi;
    const double a = std::pow(10.0, gainDb / 40.0);
    // The centre frequency as an angle at a fixed 48 kHz rate; 1000 Hz gives 2π/48, about 0.131
    // rad.
    const double w0 = 2.0 * pi * f0 / fs;
    const double alpha = std::sin(w0) / (2.0 * q);
    // z⁻¹ on the unit circle, e^(-jω), so num/den below is H(e^jω) evaluated as complex numbers
    // rather than through a closed formula.
    const std::complex<double> zInv = std::polar(1.0, -2.0 * pi * f / fs);
    const std::complex<double> num = (1.0 + alpha * a) - 2.0 * std::cos(w0) * zInv + (1.0 - alpha * a) * zInv * zInv;
    const std::complex<double> den = (1.0 + alpha / a) - 2.0 * std::cos(w0) * zInv + (1.0 - alpha / a) * zInv * zInv;
    // Taking 20·log10 of the complex ratio's modulus gives the dB response; filters in a chain
    // then add in dB, which DirectSum relies on.
    return 20.0 * std::log10(std::abs(num / den));
}

// The cookbook low shelf, evaluated the same direct way.
double DirectLowShelfDb(double f, double f0, double gainDb, double q)
{
    // The same fixed 48 kHz rate as the peaking filter, so both direct responses are comparable at
    // the same points.
    const double fs = 48000.0;
    const double pi = std::numbers::pi;
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * f0 / fs;
    const double c = std::cos(w0);
    // The shelf's 2·√A·α term, with α = sin(w0)/(2q); the tests pass q = 1/√2, the Butterworth
    // shelf.
    const double r = 2.0 * std::sqrt(a) * std::sin(w0) / (2.0 * q);
    const std::complex<double> zInv = std::polar(1.0, -2.0 * pi * f / fs);
    // The numerator coefficients carry the overall factor a, which sets the shelf's level below f0
    // to the full gain.
    const std::complex<double> num = a * ((a + 1.0) - (a - 1.0) * c + r) +
                                     2.0 * a * ((a - 1.0) - (a + 1.0) * c) * zInv +
                                     a * ((a + 1.0) - (a - 1.0) * c - r) * zInv * zInv;
    const std::complex<double> den = ((a + 1.0) + (a - 1.0) * c + r) - 2.0 * ((a - 1.0) + (a + 1.0) * c) * zInv +
                                     ((a + 1.0) + (a - 1.0) * c - r) * zInv * zInv;
    // Evaluated at 20 Hz for a +6 dB shelf at 300 Hz, this is close to but just under 6 dB, the
    // figure one fit test compares against.
    return 20.0 * std::log10(std::abs(num / den));
}

// Sums only peaking responses; a shelf in the asked set has to be added separately, as the
// fit-figure test does.
double DirectSum(double f, const std::vector<PeqBand> &filters)
{
    double sum = 0.0;
    // Cascaded filters multiply magnitudes, so their dB responses add; the order of the filters
    // does not matter.
    for (const PeqBand &b : filters)
        sum += DirectPeakingDb(f, b.freq, b.gain, b.q);
    return sum;
}

// The i-th of 361 log-spaced points: i = 0 gives 20 Hz, i = 180 gives 20·√1000 ≈ 632.5 Hz, i = 360
// gives 20 kHz.
double DirectPoint(int i)
{
    return 20.0 * std::pow(1000.0, i / 360.0);
}

// The largest |asked - given| over the 361 points.
double DirectFit(const std::vector<PeqBand> &asked, const std::vector<PeqBand> &given)
{
    double worst = 0.0;
    // The bound is inclusive so both 20 Hz and 20 kHz are among the 361 points.
    for (int i = 0; i <= 360; ++i)
        worst = std::max(worst, std::fabs(DirectSum(DirectPoint(i), asked) - DirectSum(DirectPoint(i), given)));
    return worst;
}

// ---- Real-looking files.

// The measurement software's export: header, notes, five peaking filters, a shelf, an empty slot.
const char kFivePeaking[] = "Filter Settings file\r\n"
                            "\r\n"
                            "Room EQ V5.20\r\n"
                            "Dated: 12-Mar-2024 14:02:51\r\n"
                            "\r\n"
                            "Notes:Main hall, left stack\r\n"
                            "\r\n"
                            "Equaliser: Generic\r\n"
                            "Average 1\r\n"
                            "Filter  1: ON  PK       Fc   42.5 Hz  Gain  -8.5 dB  Q  5.20\r\n"
                            "Filter  2: ON  PK       Fc    240 Hz  Gain   2.5 dB  Q  2.10\r\n"
                            "Filter  3: ON  PK       Fc   63.0 Hz  Gain  -5.0 dB  Q  4.00\r\n"
                            "Filter  4: ON  PK       Fc    118 Hz  Gain  -6.5 dB  Q  6.50\r\n"
                            "Filter  5: ON  LS       Fc    105 Hz  Gain   4.0 dB\r\n"
                            "Filter  6: ON  PK       Fc   1850 Hz  Gain  -1.5 dB  Q  1.80\r\n"
                            "Filter  7: ON  None\r\n";

// The bands an import lands on in the table tests. A band no filter fills becomes FLAT and keeps
// these values, as in the shelf case, where bands 2 and 3 keep 270 Hz, +1 dB and 1560 Hz, -2 dB.
const PeqBands kNow{{{30.0, 0.0, 3.0}, {270.0, 1.0, 3.0}, {1560.0, -2.0, 3.0}}};

// One filter file, the three bands and FLAT marks it must produce over kNow, and report fragments
// to find in order.
struct FileCase {
    const char *name;
    const char *text;
    PeqBands bands;  // what the bands get (a FLAT band keeps kNow's values)
    PeqFlats flats;
    // Substrings of the report lines, in order.
    std::vector<const char *> report;
};

// The expected bands show the import's rounding: 63 Hz lands on 62.5, 1.2 kHz on 1210, 5000 on
// 5040, 100 on 101, a gain of 2.97 becomes 3.0, Q 0.71 becomes 0.7, and gains past ±12 dB are
// limited. Of the five peaking filters, the three largest |gain| (8.5, 6.5, 5.0) are kept, in file
// order.
const FileCase kFileCases[] = {
    {"MeasurementExportFivePeakingKeepsTheThreeLargest",
     kFivePeaking,
     {{{42.5, -8.5, 5.2}, {62.5, -5.0, 4.0}, {118.0, -6.5, 6.5}}},
     {false, false, false},
     {"line 10 (Filter 1): PK 42.5 Hz, -8.5 dB, Q 5.2 -> band 1: 42.5 Hz, -8.5 dB, Q 5.2",
      "line 11 (Filter 2): PK 240 Hz, 2.5 dB, Q 2.1; left out",
      "line 12 (Filter 3): PK 63 Hz, -5 dB, Q 4 -> band 2: 62.5 Hz, -5.0 dB, Q 4.0",
      "line 13 (Filter 4): PK 118 Hz, -6.5 dB, Q 6.5 -> band 3: 118 Hz, -6.5 dB, Q 6.5",
      "line 14 (Filter 5): LS is not a peaking filter; not imported",
      "line 15 (Filter 6): PK 1850 Hz, -1.5 dB, Q 1.8; left out", "line 16 (Filter 7): no filter (None); ignored"}},
    {"EqualizerFormWithPreampAndComments",
     "# written by hand for the hall\n"
     "Preamp: -6.5 dB\n"
     "Filter: ON PK Fc 63 Hz Gain -5.0 dB Q 4.00\n"
     "; another comment\n"
     "Filter: ON PK Fc 1.2kHz Gain +2.97 dB Q 0.71   # glued unit; was Q 0.5 before\n",
     {{{62.5, -5.0, 4.0}, {1210.0, 3.0, 0.7}, {1560.0, -2.0, 3.0}}},
     {false, false, true},
     {"line 2: Preamp: -6.5 dB; not imported",
      "line 3 (Filter): PK 63 Hz, -5 dB, Q 4 -> band 1: 62.5 Hz, -5.0 dB, Q 4.0",
      "line 5 (Filter): PK 1200 Hz, 2.97 dB, Q 0.71 -> band 2: 1210 Hz, 3.0 dB, Q 0.7",
      "band 3: no filter left for it; FLAT (keeps 1560 Hz, -2.0 dB, Q 3.0)"}},
    {"KeysInAnyOrderExtraSpaceAndTabs",
     "  Filter   1 :\tON   PK   Q 4.979   Gain   -3.04 dB\tFc 1000 Hz  \n"
     "Filter 2: ON PK Gain 12.5 dB Fc 19.7 Hz Q 128\n"
     "Filter 3: ON PK Fc 20200 Hz Q 0.4 Gain -14 dB\n",
     {{{1000.0, -3.0, 5.0}, {19.7, 12.0, 128.0}, {20200.0, -12.0, 0.4}}},
     {false, false, false},
     {"line 1 (Filter 1): PK 1000 Hz, -3.04 dB, Q 4.979 -> band 1: 1000 Hz, -3.0 dB, Q 5.0",
      "-> band 2: 19.7 Hz, 12.0 dB, Q 128.0 (gain limited to +12 dB)",
      "-> band 3: 20200 Hz, -12.0 dB, Q 0.4 (gain limited to -12 dB)"}},
    {"OffAndShelfFiltersAreNotImported",
     "Filter  1: OFF PK       Fc    100 Hz  Gain  -3.0 dB  Q  1.00\n"
     "Filter  2: ON  LSC      Fc     80 Hz  Gain   5.0 dB  Q  0.71\n"
     "Filter  3: ON  HP       Fc     30 Hz\n"
     "Filter  4: ON  PK       Fc   5000 Hz  Gain  -2.0 dB  Q  3.00\n",
     {{{5040.0, -2.0, 3.0}, {270.0, 1.0, 3.0}, {1560.0, -2.0, 3.0}}},
     {false, true, true},
     {"line 1 (Filter 1): OFF; ignored", "line 2 (Filter 2): LSC is not a peaking filter; not imported",
      "line 3 (Filter 3): HP is not a peaking filter; not imported",
      "line 4 (Filter 4): PK 5000 Hz, -2 dB, Q 3 -> band 1: 5040 Hz, -2.0 dB, Q 3.0",
      "band 2: no filter left for it; FLAT", "band 3: no filter left for it; FLAT"}},
    // Filters numbered 2 and 3 with 1 off: they keep their bands (what export then import
    // needs when band 1 is FLAT).
    {"NumberedFiltersKeepTheirBands",
     "Filter 1: OFF PK Fc 30 Hz Gain 0 dB Q 3\n"
     "Filter 2: ON PK Fc 500 Hz Gain -4 dB Q 8\n"
     "Filter 3: ON PK Fc 5040 Hz Gain 3 dB Q 1\n",
     {{{30.0, 0.0, 3.0}, {500.0, -4.0, 8.0}, {5040.0, 3.0, 1.0}}},
     {true, false, false},
     {"line 1 (Filter 1): OFF; ignored", "-> band 2: 500 Hz", "-> band 3: 5040 Hz",
      "band 1: no filter left for it; FLAT"}},
    // Equal peaks: the wider filters change more of the response and are kept.
    {"OfEqualPeaksTheNarrowestIsLeftOut",
     "Filter 1: ON PK Fc 100 Hz Gain -6 dB Q 1\n"
     "Filter 2: ON PK Fc 400 Hz Gain -6 dB Q 10\n"
     "Filter 3: ON PK Fc 1000 Hz Gain -6 dB Q 2\n"
     "Filter 4: ON PK Fc 4000 Hz Gain -6 dB Q 5\n",
     {{{101.0, -6.0, 1.0}, {1000.0, -6.0, 2.0}, {4000.0, -6.0, 5.0}}},
     {false, false, false},
     {"-> band 1: 101 Hz", "line 2 (Filter 2): PK 400 Hz, -6 dB, Q 10; left out", "-> band 2: 1000 Hz",
      "-> band 3: 4000 Hz"}},
};

// Runs each kFileCases entry as its own test, named by the case's name.
class FilterFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(FilterFiles, BecomeTheBandsWithEveryChangeReported)
{
    const FileCase &c = GetParam();
    const MeasuredEqRead read = ReadMeasuredEq(QString::fromUtf8(c.text));
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    // Plans onto kNow for the left channel; none of these files has Channel lines, so each filter
    // applies to it.
    const EqImportPlan plan = PlanEqImport(*read.eq, kNow, kLeftChannel);
    for (int b = 0; b < kPeqBandCount; ++b) {
        SCOPED_TRACE(b + 1);
        // Exact equality holds because the planned values are grid steps and tenths, not computed
        // results with rounding noise.
        EXPECT_DOUBLE_EQ(plan.bands[b].freq, c.bands[b].freq);
        EXPECT_DOUBLE_EQ(plan.bands[b].gain, c.bands[b].gain);
        EXPECT_DOUBLE_EQ(plan.bands[b].q, c.bands[b].q);
        EXPECT_EQ(plan.flats[b], c.flats[b]);
        // What the editor keeps is what was imported: its tenths rounding changes nothing.
        EXPECT_DOUBLE_EQ(RequantiseTenth(plan.bands[b].gain), plan.bands[b].gain);
        EXPECT_DOUBLE_EQ(RequantiseTenth(plan.bands[b].q), plan.bands[b].q);
    }
    QStringList report;
    for (const EqReportLine &line : plan.report)
        report << line.text;
    // next counts how many expected fragments were found in order. Each report line can advance it
    // by at most one, and lines in between that match nothing are allowed, so the report may say
    // more than the case lists.
    std::size_t next = 0;
    for (const QString &line : report) {
        if (next < c.report.size() && line.contains(QString::fromUtf8(c.report[next])))
            ++next;
    }
    // On failure, prints the first fragment not found and the whole report.
    EXPECT_EQ(next, c.report.size()) << "missing in order: " << (next < c.report.size() ? c.report[next] : "")
                                     << "\nreport:\n"
                                     << report.join(u'\n').toStdString();
}

// The empty prefix leaves the test names as the case names, which are plain identifiers as gtest
// requires.
INSTANTIATE_TEST_SUITE_P(, FilterFiles, ::testing::ValuesIn(kFileCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- The fit figure.

TEST(FitFigure, IsTheLargestDifferenceOfTheDirectComputation)
{
    const MeasuredEqRead read = ReadMeasuredEq(QString::fromLatin1(kFivePeaking));
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    // The same five-peaking export as the first table case; its plan keeps 42.5, 62.5 and 118 Hz.
    const EqImportPlan plan = PlanEqImport(*read.eq, kNow, kLeftChannel);
    // asked holds every ON peaking filter at the file's own values (63 Hz, not the band's 62.5),
    // including the two left out; given holds the planned bands.
    const std::vector<PeqBand> asked{
        {42.5, -8.5, 5.2}, {240.0, 2.5, 2.1}, {63.0, -5.0, 4.0}, {118.0, -6.5, 6.5}, {1850.0, -1.5, 1.8}};
    const std::vector<PeqBand> given{{42.5, -8.5, 5.2}, {62.5, -5.0, 4.0}, {118.0, -6.5, 6.5}};
    // The file's low shelf (+4 dB below 105 Hz, no Q written: the Butterworth 0.71) is not
    // imported, but the file asks for it all the same.
    auto shelf = [](int i) { return DirectLowShelfDb(DirectPoint(i), 105.0, 4.0, 1.0 / std::sqrt(2.0)); };
    double expected = 0.0;
    for (int i = 0; i <= 360; ++i) {
        SCOPED_TRACE(i);
        const double askedDb = DirectSum(DirectPoint(i), asked) + shelf(i);
        // plan.asked and plan.given are indexed by the same 361 points as DirectPoint, and must
        // match the direct values to 1e-6 dB.
        EXPECT_NEAR(plan.asked[i], askedDb, 1e-6);
        EXPECT_NEAR(plan.given[i], DirectSum(DirectPoint(i), given), 1e-6);
        // The fit is the largest |asked - given| over the points, computed here independently of
        // the plan.
        expected = std::max(expected, std::fabs(askedDb - DirectSum(DirectPoint(i), given)));
    }
    EXPECT_NEAR(plan.fit, expected, 1e-6);
    // The shelf left out is most of the figure.
    EXPECT_GT(expected, 3.9);
    EXPECT_LT(expected, 4.5);
    // FitText prints the figure with two decimals, as arg(expected, 0, 'f', 2) formats it.
    EXPECT_TRUE(FitText(plan).startsWith(QStringLiteral("largest difference %1 dB").arg(expected, 0, 'f', 2)))
        << FitText(plan).toStdString();
}

TEST(FitFigure, CountsEveryFilterThatIsOnTheOnesLeftOutToo)
{
    // A peaking filter that becomes band 1, an ON shelf, an OFF high shelf and an ON MODAL filter.
    const MeasuredEqRead read = ReadMeasuredEq(QStringLiteral("Filter 1: ON PK Fc 1000 Hz Gain -3 dB Q 2\n"
                                                              "Filter 2: ON LS Fc 300 Hz Gain 6.0 dB\n"
                                                              "Filter 3: OFF HS Fc 5000 Hz Gain 9.0 dB\n"
                                                              "Filter 4: ON MODAL Fc 50 Hz Gain -3 dB Q 5\n"));
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    const EqImportPlan plan = PlanEqImport(*read.eq, kNow, kLeftChannel);
    // The peaking filter's values are already on the grid and in tenths, so the band equals the
    // request and adds nothing to the fit.
    ASSERT_EQ(plan.bands[0], (PeqBand{1000.0, -3.0, 2.0}));
    // The peaking filter is imported exactly: what is left is the 6 dB shelf, almost all of it at 20 Hz.
    EXPECT_GT(plan.fit, 5.8);
    EXPECT_LT(plan.fit, 6.0);
    // Point 0 is 20 Hz, where the low shelf is nearest its full gain.
    EXPECT_EQ(plan.fitPoint, 0);
    EXPECT_NEAR(plan.fit, DirectLowShelfDb(20.0, 300.0, 6.0, 1.0 / std::sqrt(2.0)), 1e-6);
    // The figure, just under 6, still prints as 6.00 with two decimals.
    EXPECT_TRUE(FitText(plan).startsWith(QStringLiteral("largest difference 6.00 dB (at 20 Hz)")))
        << FitText(plan).toStdString();
    QStringList report;
    for (const EqReportLine &line : plan.report)
        report << line.text;
    const QString text = report.join(u'\n');
    // The report says both that the shelf is not imported and that the fit counts it.
    EXPECT_TRUE(
        text.contains(QStringLiteral("line 2 (Filter 2): LS is not a peaking filter; not imported (only peaking "
                                     "filters become bands); counted in the fit")))
        << text.toStdString();
    // A filter whose response the fit cannot compute is reported as not counted, with the reason.
    EXPECT_TRUE(text.contains(
        QStringLiteral("line 4 (Filter 4): MODAL is not a peaking filter; not imported (only "
                       "peaking filters become bands); not counted in the fit: the fit knows no MODAL filter")))
        << text.toStdString();
}

// Each type the fit knows, where its response is known without a formula.
TEST(FitFigure, FilterTypesGiveTheirKnownResponses)
{
    struct Case {
        const char *line;
        double freq;
        double db;
    };
    // Each point is one where the response is known: a shelf is half its gain at Fc (+6 → +3),
    // Butterworth high-pass is -3.01 dB at Fc, a Q 0.5 low-pass is 20·log10(0.5) = -6.02 dB at Fc,
    // band-pass peaks at 0 dB, all-pass is 0 dB everywhere.
    const Case cases[] = {
        {"Filter: ON LS Fc 100 Hz Gain 6 dB", 100.0, 3.0},        // a shelf is half its gain at Fc
        {"Filter: ON LSC 6dB Fc 100 Hz Gain -8 dB", 20.0, -7.6},  // a gentler slope: further from its gain at 20 Hz
        {"Filter: ON HS Fc 2000 Hz Gain -4 dB", 2000.0, -2.0},
        {"Filter: ON HSC 12 dB Fc 1000 Hz Gain 5 dB", 20000.0, 5.0},
        {"Filter: ON HP Fc 80 Hz", 80.0, -3.01},         // Butterworth: -3 dB at Fc
        {"Filter: ON LPQ Fc 80 Hz Q 0.5", 80.0, -6.02},  // a pass filter is Q at Fc
        {"Filter: ON BP Fc 1000 Hz Q 2", 1000.0, 0.0},
        {"Filter: ON NO Fc 1000 Hz Q 10", 1000.0, -119.0},  // its zero: deeper than anything asked
        {"Filter: ON AP Fc 1000 Hz Q 1", 500.0, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The peaking line goes first because a file with no ON peaking filter is refused; the
        // filter under test is then filters[1].
        const MeasuredEqRead read =
            ReadMeasuredEq(QStringLiteral("Filter: ON PK Fc 63 Hz Gain -5 dB Q 4\n") + QLatin1String(c.line));
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        const std::optional<double> db = FilterResponseDb(c.freq, read.eq->filters[1]);
        ASSERT_TRUE(db.has_value());
        // The notch's zero is only approximated on a sampled response, so values under -100 dB get
        // 1.5 dB of slack; the others must be within 0.1 dB.
        EXPECT_NEAR(*db, c.db, c.db < -100.0 ? 1.5 : 0.1);
    }
    // What a type needs and does not have: not counted, and why.
    for (const char *line :
         {"Filter: ON LS Fc 100 Hz", "Filter: ON NO Fc 100 Hz", "Filter: ON HP Gain 3 dB", "Filter: ON HP Fc 30 kHz"}) {
        SCOPED_TRACE(line);
        const MeasuredEqRead read =
            ReadMeasuredEq(QStringLiteral("Filter: ON PK Fc 63 Hz Gain -5 dB Q 4\n") + QLatin1String(line));
        // The file is still read; only FilterResponseDb declines, and it fills why with a
        // non-empty reason.
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        QString why;
        EXPECT_FALSE(FilterResponseDb(100.0, read.eq->filters[1], &why).has_value());
        EXPECT_FALSE(why.isEmpty());
    }
}

TEST(FitFigure, ThePeakingFilterGivesItsGainAtItsCentreAndNothingFarAway)
{
    // One filter each at the ends of the ranges the bands take (Q 0.4 and 128, ±12 dB) and one in
    // between.
    for (const PeqBand filter :
         {PeqBand{63.0, -5.0, 4.0}, PeqBand{1000.0, 12.0, 0.4}, PeqBand{20200.0, -12.0, 128.0}}) {
        EXPECT_NEAR(PeakingResponseDb(filter.freq, filter), filter.gain, 1e-6);
        EXPECT_NEAR(PeakingResponseDb(filter.freq, filter),
                    DirectPeakingDb(filter.freq, filter.freq, filter.gain, filter.q), 1e-6);
    }
    // A Q 4 filter at 20 kHz has no effect three decades below it, within 1e-3 dB.
    EXPECT_NEAR(PeakingResponseDb(20.0, {20000.0, 6.0, 4.0}), 0.0, 1e-3);
    EXPECT_DOUBLE_EQ(FitPointFrequency(0), 20.0);
    // The last point is 20·1000^1, equal to 20 kHz only up to pow rounding, hence the tolerance.
    EXPECT_NEAR(FitPointFrequency(360), 20000.0, 1e-6);
}

// ---- Channel lines: the filters of each channel, as a system-wide equalizer's configuration
// gives them.

const char kTwoChannels[] = "Preamp: -3 dB\n"
                            "Channel: L\n"
                            "Filter 1: ON PK Fc 100 Hz Gain -4 dB Q 2\n"
                            "Channel: R   # the right stack\n"
                            "Filter 2: ON PK Fc 1000 Hz Gain 3 dB Q 1\n"
                            "Filter 3: ON LS Fc 200 Hz Gain 6 dB\n"
                            "Channel: all\n"
                            "Filter 4: ON PK Fc 5000 Hz Gain -2 dB Q 3\n"
                            "Channel: C SUB\n"
                            "Filter 5: ON PK Fc 60 Hz Gain -9 dB Q 5\n";

// The plan's report lines joined with newlines, for contains checks and failure output.
QString ReportOf(const EqImportPlan &plan)
{
    QStringList report;
    for (const EqReportLine &line : plan.report)
        report << line.text;
    return report.join(u'\n');
}

TEST(ChannelLines, SelectTheFiltersOfTheChannelImported)
{
    const MeasuredEqRead read = ReadMeasuredEq(QString::fromLatin1(kTwoChannels));
    ASSERT_TRUE(read.ok()) << read.error.toStdString();

    const EqImportPlan left = PlanEqImport(*read.eq, kNow, kLeftChannel);
    EXPECT_EQ(left.sourceLine, (std::array<int, 3>{3, 8, 0}));
    const QString leftReport = ReportOf(left);
    for (const char *skipped :
         {"line 5 (Filter 2): for another channel (line 4: Channel: R); skipped for the LEFT channel",
          "line 6 (Filter 3): for another channel (line 4: Channel: R); skipped for the LEFT channel",
          "line 10 (Filter 5): for another channel (line 9: Channel: C SUB); skipped for the LEFT channel"})
        EXPECT_TRUE(leftReport.contains(QString::fromLatin1(skipped))) << leftReport.toStdString();
    // The right channel's shelf is not the left's to ask for: the left bands give what its
    // filters ask.
    EXPECT_LT(left.fit, 0.5);

    const EqImportPlan right = PlanEqImport(*read.eq, kNow, kRightChannel);
    EXPECT_EQ(right.sourceLine, (std::array<int, 3>{5, 8, 0}));
    const QString rightReport = ReportOf(right);
    EXPECT_TRUE(rightReport.contains(
        QStringLiteral("line 3 (Filter 1): for another channel (line 2: Channel: L); skipped for the RIGHT channel")))
        << rightReport.toStdString();
    EXPECT_TRUE(rightReport.contains(QStringLiteral("line 6 (Filter 3): LS is not a peaking filter")))
        << rightReport.toStdString();
    // The right's LS line is counted in its fit and is not imported, so about its 6 dB remains.
    EXPECT_GT(right.fit, 5.5);  // the right channel's shelf
}

TEST(ChannelLines, NamesAndNumbersAsTheEqualizerWritesThem)
{
    struct Case {
        const char *channel;
        bool left;
        bool right;
    };
    // L or 1 selects left, R or 2 right, "all" (in any case, without a space after the colon)
    // both; SUB and 3 4 select neither.
    for (const Case c :
         {Case{"Channel: L", true, false}, Case{"Channel: R", false, true}, Case{"Channel: L R", true, true},
          Case{"channel:all", true, true}, Case{"Channel: 1", true, false}, Case{"Channel: 2", false, true},
          Case{"Channel: SUB", false, false}, Case{"Channel: 3 4", false, false}}) {
        SCOPED_TRACE(c.channel);
        const MeasuredEqRead read = ReadMeasuredEq(QString::fromLatin1(c.channel) +
                                                   QStringLiteral("\nFilter: ON PK Fc 63 Hz Gain -5 dB Q 4\n"));
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        EXPECT_EQ(read.eq->filters[0].appliesTo(kLeftChannel), c.left);
        EXPECT_EQ(read.eq->filters[0].appliesTo(kRightChannel), c.right);
        // NothingForChannel returns an empty string exactly when some ON peaking filter applies to
        // that channel.
        EXPECT_EQ(NothingForChannel(*read.eq, kLeftChannel).isEmpty(), c.left);
        EXPECT_EQ(NothingForChannel(*read.eq, kRightChannel).isEmpty(), c.right);
    }
    const MeasuredEqRead onlyRight =
        ReadMeasuredEq(QStringLiteral("Channel: R\nFilter: ON PK Fc 63 Hz Gain -5 dB Q 4\n"));
    ASSERT_TRUE(onlyRight.ok());
    EXPECT_EQ(NothingForChannel(*onlyRight.eq, kLeftChannel),
              QStringLiteral("no peaking filter is ON for the LEFT channel (the file's Channel lines, line 1, give "
                             "them to other channels)"));

    // A Channel line is checked even after the last filter, and a full name like Left is refused
    // with its text line.
    const MeasuredEqRead bad = ReadMeasuredEq(QStringLiteral("Filter: ON PK Fc 63 Hz Gain -5 dB Q 4\nChannel: Left\n"));
    EXPECT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error.startsWith(QStringLiteral("line 2: channel 'Left' is none of L, R")))
        << bad.error.toStdString();
}

// ---- Encodings.

TEST(FilterFileEncoding, Utf16WithoutAByteOrderMarkIsRead)
{
    QTemporaryDir dir;
    const QString text =
        QStringLiteral("Filter 1: ON PK Fc 63 Hz Gain -5 dB Q 4\r\nFilter 2: ON PK Fc 1000 Hz Gain 2.5 dB Q 1\r\n");
    struct Case {
        const char *name;
        QStringConverter::Encoding encoding;
    };
    for (const Case c : {Case{"le.txt", QStringConverter::Utf16LE}, Case{"be.txt", QStringConverter::Utf16BE},
                         Case{"utf8.txt", QStringConverter::Utf8}}) {
        SCOPED_TRACE(c.name);
        // Encoding the same text as UTF-16 LE, UTF-16 BE and UTF-8 without a mark, the file reader
        // must still find two filters.
        QStringEncoder encode(c.encoding);  // no byte-order mark unless asked for
        const QByteArray bytes = encode(text);
        const QString path = dir.filePath(QLatin1String(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const MeasuredEqRead read = ReadMeasuredEqFile(path);
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        ASSERT_EQ(read.eq->filters.size(), 2u);
        // asked keeps the file's values, Q 1 as 1.0, before any move onto the grid.
        EXPECT_EQ(read.eq->filters[1].asked, (PeqBand{1000.0, 2.5, 1.0}));
    }
    // Cut in the middle of a character: refused, saying what it is.
    QStringEncoder encode(QStringConverter::Utf16LE);
    const QString path = dir.filePath(QStringLiteral("cut.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray cut = encode(text);
    // UTF-16 code units are two bytes, so dropping one byte leaves the last character half
    // written.
    cut.chop(1);
    file.write(cut);
    file.close();
    const MeasuredEqRead read = ReadMeasuredEqFile(path);
    EXPECT_FALSE(read.ok());
    EXPECT_TRUE(read.error.contains(QStringLiteral("is UTF-16 text"))) << read.error.toStdString();
}

// ---- Frequencies onto the grid.

TEST(ImportedFrequency, GoesToTheNearestStepOfTheGrid)
{
    struct Case {
        double asked;
        double band;
    };
    // 90.2 goes down to the step 90.1, 93 goes up to 94, and values already on steps, the grid's
    // ends among them, stay put.
    for (const Case c : {Case{90.2, 90.1}, Case{90.1, 90.1}, Case{93.0, 94.0}, Case{19.7, 19.7}, Case{20200.0, 20200.0},
                         Case{30.0, 30.0}}) {
        SCOPED_TRACE(c.asked);
        EXPECT_DOUBLE_EQ(ImportedFrequency(c.asked), c.band);
    }
    // Across the whole range no step lies nearer (by ratio, as the grid is spaced) than the one taken.
    const auto grid = PeqFrequencyTable();
    // Steps of 0.37% cover 19.7 Hz to 20.2 kHz in about 1,900 values, none skipped by more than a
    // fraction of a grid step.
    for (double asked = 19.7; asked <= 20200.0; asked *= 1.0037) {
        if (asked == 30.0)
            continue;
        const double band = ImportedFrequency(asked);
        // The result must be one of the grid's own frequencies.
        ASSERT_NE(std::find(grid.begin(), grid.end(), band), grid.end()) << asked;
        // Distance is the absolute log of the ratio, so 90 Hz to 91 counts as more than 9000 to
        // 9010.
        const double distance = std::fabs(std::log(band / asked));
        for (double step : grid)
            ASSERT_LE(distance, std::fabs(std::log(step / asked)) + 1e-12)
                << asked << " went to " << band << ", " << step << " is nearer";
    }
}

// ---- Export, then import.

struct RoundTripCase {
    const char *name;
    PeqBands bands;
    PeqFlats flats;
};

// Cases with a FLAT band at each end and in the middle, and one using the limits of frequency,
// gain and Q, including -0.1 dB.
const RoundTripCase kRoundTrips[] = {
    {"DefaultsWithGains", {{{30.0, 3.5, 3.0}, {270.0, -4.0, 3.0}, {1560.0, 0.0, 3.0}}}, {false, false, false}},
    {"MiddleBandFlat", {{{50.6, 4.5, 2.0}, {500.0, -6.0, 8.0}, {5040.0, 3.0, 1.0}}}, {false, true, false}},
    {"FirstBandFlat", {{{101.0, -4.0, 1.5}, {1560.0, 7.5, 30.0}, {10100.0, -9.0, 3.0}}}, {true, false, false}},
    {"EndsOfEveryRange", {{{19.7, -12.0, 0.4}, {20200.0, 12.0, 128.0}, {1000.0, -0.1, 0.5}}}, {false, false, false}},
};

class ExportImport : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ExportImport, GivesBackTheSameBands)
{
    const RoundTripCase &c = GetParam();
    // The third argument is a label for the written file.
    const QString text = FilterFileText(c.bands, c.flats, QStringLiteral("TALVO program \"x\", LEFT channel"));
    // The first filter line must keep the export's column layout; a FLAT band is written as OFF,
    // as in the FirstBandFlat case.
    EXPECT_TRUE(text.contains(
        QRegularExpression(QStringLiteral("^Filter  1: (ON |OFF) PK +Fc +[0-9.]+ Hz  Gain +-?[0-9.]+ dB  Q +[0-9.]+$"),
                           QRegularExpression::MultilineOption)))
        << text.toStdString();
    const MeasuredEqRead read = ReadMeasuredEq(text);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    // Imported over other bands: a FLAT band comes back FLAT (its values are the target's).
    const EqImportPlan plan = PlanEqImport(*read.eq, c.bands, kLeftChannel);
    EXPECT_EQ(plan.bands, c.bands) << text.toStdString();
    EXPECT_EQ(plan.flats, c.flats);
    // Every value is already on the grid and in tenths, and FLAT bands are OFF and so neither
    // asked nor given, so the fit is exactly 0.
    EXPECT_EQ(plan.fit, 0.0);
}

INSTANTIATE_TEST_SUITE_P(, ExportImport, ::testing::ValuesIn(kRoundTrips),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Refused files.

struct BadCase {
    const char *name;
    const char *text;
    const char *says;  // the message starts with it
};

const BadCase kBadCases[] = {
    {"Empty", "", "the file is empty"},
    {"OnlySpace", "  \r\n\t\r\n", "the file is empty"},
    {"NoFilterLine", "Filter Settings file\nNotes: nothing yet\n", "no filter line in the file"},
    {"NoPeakingFilterOn",
     "Filter 1: OFF PK Fc 63 Hz Gain -5 dB Q 4\nFilter 2: ON LS Fc 80 Hz Gain 3 dB\nFilter 3: ON None\n",
     "no peaking filter is ON"},
    {"FrequencyNotANumber", "Filter 1: ON PK Fc 63 Hz Gain -5 dB Q 4\n\nFilter 2: ON PK Fc abc Hz Gain -3 dB Q 2\n",
     "line 3: Fc 'abc' is not a number: \"Filter 2: ON PK Fc abc Hz Gain -3 dB Q 2\""},
    {"GainNotANumber", "Filter: ON PK Fc 63 Hz Gain -5,0,1 dB Q 4\n", "line 1: Gain '-5,0,1' is not a number"},
    {"QNotANumberNan", "Filter: ON PK Fc 63 Hz Gain -5 dB Q nan\n", "line 1: Q 'nan' is not a number"},
    {"NumberTooLargeForADouble", "Filter: ON PK Fc 63 Hz Gain -5 dB Q 1e999\n", "line 1: Q '1e999' is not a number"},
    {"WrongUnit", "Filter: ON PK Fc 63 dB Gain -5 dB Q 4\n", "line 1: Fc '63 dB' has the wrong unit"},
    {"FrequencyBelowTheGrid", "Filter 1: ON PK Fc 15 Hz Gain -5 dB Q 4\n",
     "line 1: Fc 15 Hz is outside what a band can take (19.7 Hz to 20200 Hz)"},
    {"FrequencyAboveTheGrid", "# top\nFilter 1: ON PK Fc 21kHz Gain -5 dB Q 4\n",
     "line 2: Fc 21000 Hz is outside what a band can take"},
    {"QTooLow", "Filter 1: ON PK Fc 100 Hz Gain -5 dB Q 0.3\n",
     "line 1: Q 0.3 is outside what a band can take (0.4 to 128)"},
    {"QTooHigh", "Filter 1: ON PK Fc 100 Hz Gain -5 dB Q 200\n", "line 1: Q 200 is outside what a band can take"},
    {"QMissing", "Filter 1: ON PK Fc 100 Hz Gain -5 dB BW Oct 0.5\n",
     "line 1: a peaking filter needs Fc, Gain and Q, and Q is missing"},
    {"GainBeyondAnyEqualiser", "Filter 1: ON PK Fc 100 Hz Gain -1e300 dB Q 2\n",
     "line 1: Gain -1e+300 dB is beyond any equaliser"},
    {"NeitherOnNorOff", "Filter 1: PK Fc 100 Hz Gain -5 dB Q 2\n", "line 1: a filter line starts with ON or OFF"},
    {"KeyTwice", "Filter 1: ON PK Fc 100 Hz Fc 200 Hz Gain -5 dB Q 2\n", "line 1: Fc is written twice"},
};

// Each bad file must be refused, its message starting with the case's text.
class RefusedFilterFiles : public ::testing::TestWithParam<BadCase> {};

TEST_P(RefusedFilterFiles, SayWhyNamingTheLine)
{
    const MeasuredEqRead read = ReadMeasuredEq(QString::fromUtf8(GetParam().text));
    EXPECT_FALSE(read.ok());
    // Only the start is checked, so messages may go on, for instance with the offending line
    // quoted.
    EXPECT_TRUE(read.error.startsWith(QString::fromUtf8(GetParam().says))) << read.error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(, RefusedFilterFiles, ::testing::ValuesIn(kBadCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- The picture: both curves where their values are, the bands' over the file's.

TEST(FitPlot, DrawsTheFileAndTheBandsAtTheirGains)
{
    const MeasuredEqRead read = ReadMeasuredEq(QString::fromLatin1(kFivePeaking));
    ASSERT_TRUE(read.ok());
    const EqImportPlan plan = PlanEqImport(*read.eq, kNow, kLeftChannel);
    // The image has a fixed size, kFitPlotWidth by kFitPlotHeight.
    const QImage image = RenderEqFitPlot(plan);
    ASSERT_EQ(image.size(), QSize(kFitPlotWidth, kFitPlotHeight));
    const FitPlotStyle style;
    // At the +2.5 dB filter left out (240 Hz) the curves part: the file's above the bands'.
    const int column = FitPlotColumn(240.0);
    // Scans the column from the top for the first pixel of exactly that colour, -1 if none; where
    // curves overlap one may hide the other.
    auto rowOf = [&](const QColor &colour) {
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(column, y) == colour)
                return y;
        return -1;
    };
    EXPECT_EQ(rowOf(style.asked), FitPlotRow(plan.asked[column]));
    EXPECT_EQ(rowOf(style.given), FitPlotRow(plan.given[column]));
    // A smaller y is higher in the image: at 240 Hz the file asks for its +2.5 dB filter and the
    // bands do not give it.
    EXPECT_LT(rowOf(style.asked), rowOf(style.given));
}

}  // namespace
}  // namespace talvo::testing
