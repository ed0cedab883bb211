/*
 * Paints the equaliser plot with QPainter into an image that needs no widget. DrawPeqPlot makes
 * sure the bitmap is 360 x 255 RGB32 and clears it to the background colour. It then paints the
 * grid, the curve and the markers in that order, so the curve lies over the grid and each marker
 * lies over the curve. Antialiasing is off, so every line falls on whole pixels. RenderPeqPlot
 * computes the curve from the bands and their FLAT flags and returns a new image.
 */
#include "peq/PeqPlotPainter.h"

#include <QPainter>
#include <QPoint>

#include "peq/PeqPlotLayout.h"

namespace talvo {

void PaintPeqGrid(QPainter &painter, const PeqPlotStyle &style)
{
    painter.setPen(QPen(style.grid, 1));
    for (int row : kPeqGridRows)
        painter.drawLine(0, row, kPeqBitmapWidth, row);
    for (int column : kPeqGridColumns)
        painter.drawLine(column, 0, column, kPeqGridLineBottom);
}

void PaintPeqCurve(QPainter &painter, const PeqCurve &curve, const QColor &colour)
{
    std::array<QPoint, kPeqCurvePoints> points;
    for (int column = 0; column < kPeqCurvePoints; ++column)
        points[static_cast<std::size_t>(column)] = QPoint(column, curve[static_cast<std::size_t>(column)]);
    painter.setPen(QPen(colour, 1));
    painter.drawPolyline(points.data(), kPeqCurvePoints);
}

void PaintPeqMarkers(QPainter &painter, const PeqBands &bands, const PeqPlotStyle &style)
{
    painter.setBrush(Qt::NoBrush);
    for (int b = 0; b < kPeqBandCount; ++b) {
        // A band at 0 dB gets row GainToRow(0) = 75, so its outline covers rows 72..78.
        const int x = FreqToColumn(bands[static_cast<std::size_t>(b)].freq);
        const int y = GainToRow(bands[static_cast<std::size_t>(b)].gain);
        painter.setPen(QPen(style.markers[static_cast<std::size_t>(b)], 1));
        // A one-pixel outline from x-3 to x+3: 7 x 7 pixels.
        painter.drawRect(x - kPeqMarkerHalfSize, y - kPeqMarkerHalfSize, 2 * kPeqMarkerHalfSize,
                         2 * kPeqMarkerHalfSize);
    }
}

void DrawPeqPlot(QImage &bitmap, const PeqBands &bands, const PeqCurve &curve, const PeqPlotStyle &style)
{
    if (bitmap.width() != kPeqBitmapWidth || bitmap.height() != kPeqBitmapHeight ||
        bitmap.format() != QImage::Format_RGB32)
        bitmap = QImage(kPeqBitmapWidth, kPeqBitmapHeight, QImage::Format_RGB32);
    bitmap.fill(style.background);
    // The painter ends painting when it goes out of scope at the end of the function, before the
    // caller uses the bitmap.
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::Antialiasing, false);
    PaintPeqGrid(painter, style);
    PaintPeqCurve(painter, curve, style.curve);
    PaintPeqMarkers(painter, bands, style);
}

QImage RenderPeqPlot(const PeqBands &bands, const PeqFlats &flats, const PeqPlotStyle &style)
{
    // An image made this way is null, so the size check in DrawPeqPlot always allocates a new one.
    QImage bitmap;
    DrawPeqPlot(bitmap, bands, CurveRows(bands, flats), style);
    return bitmap;
}

}  // namespace talvo
