/*
 * Turns crossover settings into the plot picture. CrossoverInputFor maps a program channel's
 * stored frequencies to table positions. DrawCrossoverPlot computes the curve from such an input,
 * then paints the grid and the curve over it into an image it reuses; RenderCrossoverPlot does the
 * same into a new image. Both paint steps save and restore the painter, so a transform or clip
 * that a caller set before them still holds around them.
 */
#include "editors/CrossoverPlot.h"

#include <QPainter>
#include <QPoint>

#include "editors/FrequencyText.h"
#include "programs/ProgramRecord.h"

namespace talvo {

namespace {

int PositionOf(double hz)
{
    // A stored value equal to a table value gives its index directly. Any other value goes to
    // CrossoverPositionForFrequency over the whole table, 0..394, and not over either filter's
    // narrower editor range.
    const int exact = CrossoverIndexOf(hz);
    return exact >= 0 ? exact : CrossoverPositionForFrequency(hz, 0, kCrossoverCount - 1);
}

}  // namespace

CrossoverCurveInput CrossoverInputFor(const ChannelSettings &channel)
{
    CrossoverCurveInput input;
    input.highPassIndex = PositionOf(channel.highPass.freq);
    input.highPassSlope = channel.highPass.slope;
    input.lowPassIndex = PositionOf(channel.lowPass.freq);
    input.lowPassSlope = channel.lowPass.slope;
    return input;
}

void PaintCrossoverGrid(QPainter &painter, const CrossoverPlotStyle &style)
{
    painter.save();
    // Without antialiasing the one-pixel grid lines fall on whole pixels and do not blur into
    // their neighbours.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRect plot(0, 0, kCurvePlotWidth, kCurvePlotHeight);
    painter.setClipRect(plot, Qt::IntersectClip);
    painter.fillRect(plot, style.background);
    painter.setPen(QPen(style.grid, 0));
    for (int row = 0; row < kCurveGridRowCount; ++row) {
        const int y = row * kCurveGridRowStep;
        painter.drawLine(0, y, kCurvePlotWidth, y);
    }
    for (int x : kCurveGridColumnsX)
        painter.drawLine(x, 0, x, kCurvePlotHeight);
    painter.restore();
}

void PaintCrossoverCurve(QPainter &painter, const CrossoverCurve &curve, const QColor &colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(colour, 0));
    // The stop band runs far below the plot; in a larger picture it must not show there.
    painter.setClipRect(QRect(0, 0, kCurvePlotWidth, kCurvePlotHeight), Qt::IntersectClip);
    // Runs of joined points go out as one polyline each; a point with the pen up starts a new
    // run (and, alone, draws nothing, as moving the pen does not).
    QPoint run[kCurveColumnCount];
    // Trace: A and B with the pen down, C with the pen up and D with the pen down give the
    // polyline A-B and then C-D. A pen-up point followed by another pen-up point is dropped,
    // because a run of one point draws nothing.
    int length = 0;
    const auto flush = [&] {
        if (length > 1)
            painter.drawPolyline(run, length);
        length = 0;
    };
    for (const CrossoverCurvePoint &p : curve.points) {
        if (!p.penDown)
            flush();
        run[length++] = QPoint(p.x, p.y);
    }
    flush();
    painter.restore();
}

void DrawCrossoverPlot(QImage &image, const CrossoverCurveInput &input, const CrossoverPlotStyle &style)
{
    // Only a missing image, or one of the wrong size or format, is replaced. Otherwise the grid's
    // background fill paints over every old pixel.
    if (image.width() != kCurvePlotWidth || image.height() != kCurvePlotHeight ||
        image.format() != QImage::Format_RGB32)
        image = QImage(kCurvePlotWidth, kCurvePlotHeight, QImage::Format_RGB32);
    const CrossoverCurve curve = ComputeCrossoverCurve(input);
    QPainter painter(&image);
    PaintCrossoverGrid(painter, style);
    PaintCrossoverCurve(painter, curve, style.curve);
}

QImage RenderCrossoverPlot(const CrossoverCurveInput &input, const CrossoverPlotStyle &style)
{
    QImage image;
    DrawCrossoverPlot(image, input, style);
    return image;
}

}  // namespace talvo
