/*
 * Checks the PEQ plot's frequency grid, its marker and curve row scales, the bell of a single
 * band, the three-band curve and tenth requantising, against hand-picked values and a plain
 * reference model. RefColumn, RefResponse and RefRow recompute every column straight from the
 * formulas, so BandResponse, CurveRow and CurveRows can be compared at all columns from 0 to 360.
 * Edge tests feed in NaN, infinities, out-of-range Q and extreme columns to show that the results
 * stay finite and are held at the range ends. The tests share no state; each one builds its own
 * bands.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "editors/CrossoverTable.h"
#include "peq/PeqResponse.h"

namespace talvo {
namespace {

// ---- A reference model written straight from the curve's definition, kept deliberately naive:
// an upward scan of the crossover table and a cosine per point.

int RefColumn(double f)
{
    // Anything at or below 19 Hz is column 0, and anything above 20200 Hz is column 359, the two
    // ends of the grid.
    if (f <= 19.0)
        return 0;
    if (f > 20200.0)
        return 359;
    const auto &table = CrossoverTable();
    // Column i is crossover entry i + 35, and the first entry at or above f wins, so a value
    // between two entries snaps up: 999.9 Hz lands on column 203, whose entry is 1000 Hz.
    for (int i = 0; i < 360; ++i)
        if (table[i + 35] >= f)
            return i;
    return 359;
}

// Gives the response in dB of one band at column a, as a bell centred on the band's own column
// whose width comes from a pole radius r derived from the Q.
double RefResponse(int a, const PeqBand &band)
{
    const int centre = RefColumn(band.freq);
    if (a == centre)
        return band.gain;  // the model is exactly the gain at the centre
    // k is the column offset shifted by 360, so offsets from -180 to +180 give theta from pi to 3
    // pi. Farther columns are held at theta = pi, where cos is -1, P becomes (1 - r) / (1 + r),
    // and the result is gain ((1 - r) / (1 + r))^2.
    const int k = a - centre + 360;
    const double theta =
        (k >= 180 && k <= 540) ? 2.0 * std::numbers::pi * k / 360.0 : 2.0 * std::numbers::pi * 180.0 / 360.0;
    // Q 3 gives r = 0.6 + 0.9 / 97 = 0.60928.
    const double r = 0.3 * band.q / 97.0 + 0.6;
    const double P = (1.0 - r * r) / (1.0 - 2.0 * r * std::cos(theta) + r * r);
    return band.gain * P * (1.0 - r) / (1.0 + r);
}

int RefRow(int a, const PeqBands &bands, const PeqFlats &flat)
{
    int s = 80;
    for (int b = 0; b < 3; ++b) {
        const double R = flat[b] ? 0.0 : RefResponse(a, bands[b]);
        // With R = 0, y is 80. Each band's ceiling is halved by integer division, which truncates
        // toward zero, before it is added to s.
        const double y = 200.0 - R * 16.666666666666668 - 120.0;
        s += static_cast<int>(std::ceil(y)) / 2;
    }
    // Zero line: s = 80 + 3 * 40 = 200, and 200 / 2 - 24 = 76. A lone +12 dB band at its centre
    // gives y = -120, so s = 80 - 60 + 40 + 40 = 100 and the row is 26.
    return static_cast<int>(std::ceil(s * 3 / 6.0 - 24.0));
}

// Three bands at 30, 270 and 1560 Hz, each at 0 dB and Q 3.
constexpr PeqBands kDefaults{{{30.0, 0.0, 3.0}, {270.0, 0.0, 3.0}, {1560.0, 0.0, 3.0}}};
constexpr PeqFlats kNoFlat{false, false, false};

// ---- Frequency grid

TEST(PeqGrid, IsTheUpperCrossoverSliceWithItsTellingEntries)
{
    const auto grid = PeqFrequencyTable();
    // The grid has 360 columns. The pairs pin the entries at the labelled points and at both ends,
    // and the loop checks that the entries rise strictly.
    ASSERT_EQ(grid.size(), 360u);
    const std::vector<std::pair<int, double>> telling{{0, 19.7},   {22, 30.1},  {49, 50.6},   {84, 101},
                                                      {135, 270},  {167, 500},  {203, 1000},  {226, 1560},
                                                      {239, 2000}, {287, 5040}, {323, 10100}, {359, 20200}};
    for (const auto &[index, freq] : telling)
        EXPECT_DOUBLE_EQ(grid[index], freq) << index;
    for (int i = 1; i < 360; ++i)
        EXPECT_LT(grid[i - 1], grid[i]) << i;
}

struct ColumnCase {
    double freq;
    int column;
};

TEST(PeqGrid, FreqToColumnSnapsUpToTheGrid)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Below 19.7 Hz, minus infinity and NaN all give column 0, and anything above 20200 Hz,
    // infinity included, gives 359. 19.71 Hz, just past the first entry, goes up to column 1.
    const ColumnCase cases[] = {
        {-5.0, 0},      {0.0, 0},       {19.0, 0},       {19.01, 0},    {19.7, 0},     {19.71, 1},    {30.0, 22},
        {30.1, 22},     {90.2, 80},     {999.9, 203},    {1000.0, 203}, {1001.0, 204}, {1200.0, 213}, {5441.0, 292},
        {20100.0, 359}, {20200.0, 359}, {20200.01, 359}, {1e9, 359},    {inf, 359},    {-inf, 0},     {nan, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(FreqToColumn(c.freq), c.column) << c.freq;
    // Every grid value is its own column, and anything between two entries goes to the upper.
    const auto grid = PeqFrequencyTable();
    for (int i = 0; i < 360; ++i) {
        EXPECT_EQ(FreqToColumn(grid[i]), i);
        if (i > 0) {
            // A midpoint between neighbours snaps to the upper entry, never the lower.
            EXPECT_EQ(FreqToColumn((grid[i - 1] + grid[i]) / 2), i);
        }
    }
}

TEST(PeqGrid, GainToRowIsTheMarkerScale)
{
    // Rows are ceil(75 - g * 50 / 12), so +12 dB is row 25 and -3.5 dB is 75 + 14.58, rounded up
    // to 90. Gains beyond ±12 dB are not held: 18 dB reaches row 0 and -18 dB row 150.
    const std::vector<std::pair<double, int>> cases{{12.0, 25},   {6.0, 50}, {0.0, 75},   {-6.0, 100},
                                                    {-12.0, 125}, {1.3, 70}, {0.1, 75},   {-0.1, 76},
                                                    {-3.5, 90},   {18.0, 0}, {-18.0, 150}};
    for (const auto &[gain, row] : cases)
        EXPECT_EQ(GainToRow(gain), row) << gain;
    // Sweeps every tenth of the ±12 dB gain range against the same formula.
    for (int tenth = -120; tenth <= 120; ++tenth) {
        const double g = tenth / 10.0;
        EXPECT_EQ(GainToRow(g), static_cast<int>(std::ceil(75 - g * 50 / 12))) << g;
    }
}

// ---- One band

TEST(PeqBandResponse, PoleRadiusOfTheQRange)
{
    // The radius is r = 0.3 q / 97 + 0.6: Q 0.4 gives 0.60124, and Q 128 gives 0.99588, just under
    // 1.
    EXPECT_NEAR(PeqPoleRadius(0.4), 0.60124, 5e-6);
    EXPECT_NEAR(PeqPoleRadius(3.0), 0.60928, 5e-6);
    EXPECT_NEAR(PeqPoleRadius(128.0), 0.99588, 5e-6);
}

TEST(PeqBandResponse, MatchesTheReferenceModelAtEveryColumn)
{
    const PeqBand bands[] = {{19.7, 12.0, 0.4},  {30.0, -3.5, 3.0},    {1000.0, 12.0, 3.0}, {1001.0, -12.0, 10.0},
                             {1560.0, 6.3, 128}, {20200.0, 9.9, 42.0}, {270.0, 0.1, 0.4},   {5500.0, -7.7, 64.5}};
    for (const PeqBand &band : bands) {
        // Column 360, one past the grid's last column, is included. The tolerance grows with the
        // size of the expected value.
        for (int a = 0; a <= 360; ++a) {
            const double expected = RefResponse(a, band);
            EXPECT_NEAR(BandResponse(a, band), expected, 1e-12 * (1 + std::fabs(expected)))
                << "f " << band.freq << " g " << band.gain << " q " << band.q << " col " << a;
        }
    }
}

TEST(PeqBandResponse, ShapeOfTheBell)
{
    for (double q : {0.4, 3.0, 10.0, 57.0, 128.0}) {
        const PeqBand band{1000.0, 12.0, q};  // centre column 203
        const double r = 0.3 * q / 97 + 0.6;
        const double far = 12.0 * std::pow((1 - r) / (1 + r), 2);
        EXPECT_EQ(BandResponse(203, band), 12.0) << q;  // exactly the gain at the centre
        for (int d = 1; d <= 156; ++d)                  // symmetric as far as the plot reaches
            EXPECT_NEAR(BandResponse(203 - d, band), BandResponse(203 + d, band), 1e-12);
        // 180 columns and beyond: flat at g ((1-r)/(1+r))^2.
        EXPECT_NEAR(BandResponse(23, band), far, 1e-12) << q;
        // Column 0 lies 203 columns off the centre, beyond the 180 at which theta is held at pi,
        // so it equals column 23's far value. Column 24, 179 columns off, is still above that
        // value.
        EXPECT_NEAR(BandResponse(0, band), far, 1e-12) << q;
        EXPECT_GT(BandResponse(24, band), far) << q;
    }
    // One octave (36 columns) off a +12 dB band: about 4.8 dB, and not much less up to Q 10 ...
    for (double q : {0.4, 3.0})
        EXPECT_NEAR(BandResponse(203 + 36, PeqBand{1000.0, 12.0, q}), 4.8, 0.15) << q;
    // At Q 10 the bell is a little narrower, hence the lower target and the wider tolerance.
    EXPECT_NEAR(BandResponse(203 + 36, PeqBand{1000.0, 12.0, 10.0}), 4.5, 0.3);
    // ... while Q 128 drops to about 0.64 dB a single column away.
    EXPECT_NEAR(BandResponse(204, PeqBand{1000.0, 12.0, 128.0}), 0.64, 0.01);
    // The response scales with the gain and a cut mirrors a boost.
    EXPECT_NEAR(BandResponse(180, PeqBand{1000.0, -6.0, 3.0}), -0.5 * BandResponse(180, PeqBand{1000.0, 12.0, 3.0}),
                1e-12);
}

TEST(PeqBandResponse, OutOfRangeOrBrokenValuesStayFinite)
{
    // Above Q 129.33 the radius would pass 1, so every such Q must draw exactly like Q 128 at the
    // centre, next to it and at both ends.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // From Q 129.33 up the pole radius would reach 1; the picture uses Q 128 as the amplifier does.
    for (double q : {129.333333333333333, 200.0, 255.99, 1e300})
        for (int a : {0, 202, 203, 204, 360})
            EXPECT_DOUBLE_EQ(BandResponse(a, {1000.0, 12.0, q}), BandResponse(a, {1000.0, 12.0, 128.0}))
                << q << " " << a;
    // Q 0 draws like the lowest Q, 0.4. A NaN gain or Q gives 0 dB, and a NaN frequency draws at
    // column 0, the 19.7 Hz column.
    EXPECT_DOUBLE_EQ(BandResponse(150, {1000.0, 5.0, 0.0}), BandResponse(150, {1000.0, 5.0, 0.4}));
    EXPECT_EQ(BandResponse(203, {1000.0, nan, 3.0}), 0.0);
    EXPECT_EQ(BandResponse(200, {1000.0, 3.0, nan}), 0.0);
    EXPECT_EQ(BandResponse(200, {nan, 3.0, 3.0}), BandResponse(200, {19.7, 3.0, 3.0}));
    // Columns far off the plot are simply beyond the bell.
    EXPECT_DOUBLE_EQ(BandResponse(std::numeric_limits<int>::max(), {1000.0, 3.0, 3.0}),
                     BandResponse(0, {1000.0, 3.0, 3.0}));
    // INT_MIN is checked as well: any column beyond the 180-column reach gives the flat far value.
    EXPECT_DOUBLE_EQ(BandResponse(std::numeric_limits<int>::min(), {1000.0, 3.0, 3.0}),
                     BandResponse(0, {1000.0, 3.0, 3.0}));
}

// ---- The three-band curve

TEST(PeqCurve, FlatBandsOrZeroGainsGiveTheZeroLine)
{
    PeqBands loud = kDefaults;
    for (auto &band : loud)
        band.gain = 12.0;
    // There are two ways to a flat curve: zero gains with no band flat, and +12 dB on every band
    // with every band flat.
    for (const auto &[bands, flat] : {std::pair{kDefaults, kNoFlat}, std::pair{loud, PeqFlats{true, true, true}}}) {
        const PeqCurve curve = CurveRows(bands, flat);
        for (int a = 0; a <= 360; ++a) {
            // Row 76 is the zero line: each band adds 80 / 2 = 40 to the sum of 200.
            EXPECT_EQ(curve[a], 76) << a;
            EXPECT_EQ(CurveRow(a, bands, flat), 76) << a;
        }
    }
}

TEST(PeqCurve, PeaksOfTheStatedExamples)
{
    struct Case {
        PeqBands bands;
        int column;
        int row;
    };
    // +12 dB at the centre gives row 26 and -12 dB gives row 126. Three +12 dB bands give s = 80 -
    // 180 = -100, so the row is -50 - 24 = -74.
    const Case cases[] = {
        {{{{1000.0, 12.0, 3.0}, {270.0, 0.0, 3.0}, {1560.0, 0.0, 3.0}}}, 203, 26},
        {{{{1000.0, -12.0, 3.0}, {270.0, 0.0, 3.0}, {1560.0, 0.0, 3.0}}}, 203, 126},
        {{{{30.0, 0.0, 3.0}, {270.0, 0.0, 3.0}, {19.7, 12.0, 128.0}}}, 0, 26},
        {{{{30.0, 0.0, 3.0}, {20200.0, -12.0, 0.4}, {1560.0, 0.0, 3.0}}}, 359, 126},
        // All three at +12 dB on one frequency: far above the visible rows, not limited.
        {{{{1000.0, 12.0, 3.0}, {1000.0, 12.0, 50.0}, {1000.0, 12.0, 128.0}}}, 203, -74},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CurveRow(c.column, c.bands, kNoFlat), c.row) << c.column;
        EXPECT_EQ(CurveRows(c.bands, kNoFlat)[c.column], c.row) << c.column;
    }
}

TEST(PeqCurve, MatchesTheReferenceModelForMixedBands)
{
    const PeqBands configs[] = {
        {{{30.0, 0.0, 3.0}, {270.0, 0.0, 3.0}, {1560.0, 0.0, 3.0}}},
        {{{30.0, 3.5, 3.0}, {270.0, -6.2, 1.4}, {1560.0, 11.9, 7.5}}},
        {{{19.7, -12.0, 0.4}, {1000.0, 12.0, 128.0}, {20200.0, 6.0, 20.0}}},
        {{{101.0, 0.3, 3.0}, {101.0, 0.6, 3.0}, {101.0, 0.9, 3.0}}},
        {{{500.0, 1.3, 2.9}, {5040.0, -3.4, 3.0}, {10100.0, 4.5, 0.4}}},
        {{{2000.0, -12.0, 128.0}, {2040.0, 12.0, 128.0}, {50.6, -0.1, 64.0}}},
    };
    // The flag sets tried are no band flat, only the first band flat, and the last two flat.
    const PeqFlats flats[] = {kNoFlat, {true, false, false}, {false, true, true}};
    for (const PeqBands &bands : configs) {
        for (const PeqFlats &flat : flats) {
            const PeqCurve curve = CurveRows(bands, flat);
            for (int a = 0; a <= 360; ++a) {
                const int expected = RefRow(a, bands, flat);
                EXPECT_EQ(CurveRow(a, bands, flat), expected) << a;
                EXPECT_EQ(curve[a], expected) << a;
            }
        }
    }
}

TEST(PeqCurve, FlatBandCountsAsZeroGainAndKeepsItsValues)
{
    const PeqBands bands{{{30.0, 6.0, 3.0}, {270.0, -9.0, 3.0}, {1560.0, 4.0, 3.0}}};
    PeqBands muted = bands;
    muted[1].gain = 0.0;
    // A flat band draws exactly as if its gain were 0, and the next line shows that the flag
    // really changes the curve.
    EXPECT_EQ(CurveRows(bands, {false, true, false}), CurveRows(muted, kNoFlat));
    EXPECT_NE(CurveRows(bands, {false, true, false}), CurveRows(bands, kNoFlat));
}

TEST(PeqCurve, AbsurdValuesGiveRowsWithoutOverflow)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const PeqBands bands{{{1000.0, 1e300, 3.0}, {270.0, -inf, 3.0}, {nan, nan, nan}}};
    const PeqCurve curve = CurveRows(bands, kNoFlat);
    for (int a = 0; a <= 360; ++a)
        EXPECT_EQ(curve[a], CurveRow(a, bands, kNoFlat));
    // An infinite gain lands on the same row as 1e300, far above the plot but finite, and a NaN
    // gain gives row 75, the marker zero row.
    EXPECT_EQ(GainToRow(inf), GainToRow(1e300));
    EXPECT_EQ(GainToRow(nan), 75);
    EXPECT_LT(GainToRow(1e300), -1000);
}

// ---- Requantising

TEST(PeqRequantise, RoundsToTenthsTheEditorsWay)
{
    // The cases pin the rounding in both directions: 1.23 goes up to 1.3 and 2.96 to 3.0, while
    // 1.205 drops to 1.2, and -1.25 and -3.45 move toward zero.
    const std::vector<std::pair<double, double>> cases{{1.25, 1.3},   {1.23, 1.3},    {1.205, 1.2},  {1.2, 1.2},
                                                       {-1.25, -1.2}, {2.96, 3.0},    {-3.45, -3.4}, {0.0, 0.0},
                                                       {12.0, 12.0},  {-12.0, -12.0}, {0.4, 0.4},    {128.0, 128.0},
                                                       {11.95, 12.0}, {-0.05, 0.0},   {3.5, 3.5}};
    for (const auto &[in, out] : cases)
        EXPECT_DOUBLE_EQ(RequantiseTenth(in), out) << in;
    // Every tenth of the gain and Q ranges stays exactly where it is.
    for (int n = -120; n <= 1280; ++n)
        EXPECT_EQ(RequantiseTenth(n / 10.0), n / 10.0) << n;
}

TEST(PeqRequantise, ChangesGainsAndQsButNotFrequencies)
{
    PeqBands bands{{{1001.0, 1.23, 2.96}, {19.7, -3.45, 0.4}, {20200.0, 12.0, 127.91}}};
    // Frequencies pass through untouched even when they are off the grid, like 1001 Hz, while Q
    // 127.91 rounds up to the top value of 128.
    RequantiseBands(bands);
    const PeqBands expected{{{1001.0, 1.3, 3.0}, {19.7, -3.4, 0.4}, {20200.0, 12.0, 128.0}}};
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(bands[b].freq, expected[b].freq) << b;
        EXPECT_DOUBLE_EQ(bands[b].gain, expected[b].gain) << b;
        EXPECT_DOUBLE_EQ(bands[b].q, expected[b].q) << b;
    }
}

}  // namespace
}  // namespace talvo
