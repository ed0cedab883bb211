// talvoctl plot: a program file's response as a picture, drawn as the editors draw it. Each
// channel shows its equaliser plot (curve and band markers) and its crossover curve, both with
// their gain and frequency captions, under a title with the channel and the program's name.
// Rendered off-screen; the PNG replaces the target only once it is complete.

#include <optional>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "CliSupport.h"
#include "Commands.h"
#include "editors/CrossoverPlot.h"
#include "peq/PeqPlotLayout.h"
#include "peq/PeqPlotPainter.h"
#include "programs/ProgramFile.h"
#include "programs/Windows1252.h"

namespace talvo::cli {

namespace {

// The name given to Refuse, so refusals name this command.
constexpr const char *kPlotName = "plot";

// Printed when help is asked for; refusals point to it through "see talvoctl plot --help".
const char *const kPlotUsage =
    "usage: talvoctl plot FILE.VKP OUT.png [--channel left|right|both]\n"
    "\n"
    "Draws the program's response as the editors draw it: per channel the PEQ curve with its\n"
    "band markers (red, yellow, lime; a FLAT band keeps its marker but adds nothing) and the\n"
    "crossover curve, with gain and frequency captions, under a title naming the channel and\n"
    "the program. --channel chooses the channels (default both, side by side). The file must\n"
    "be one program record (112 bytes); otherwise nothing is written (exit 2). Exit 1 when the\n"
    "picture cannot be written.\n";

// Used as the gap around the picture and between panels, and at the foot of each panel.
constexpr int kMargin = 12;
constexpr int kCaptionWidth = 46;  // gain captions left of each plot
constexpr int kTitleHeight = 30;
constexpr int kHeadingHeight = 20;
constexpr int kFrequencyCaptionHeight = 20;
// One panel is the caption column, then the plot, then a margin.
constexpr int kPanelWidth = kCaptionWidth + kCurvePlotWidth + kMargin;
// The panel height stacks the title, two headings (PEQ and XOVER), the visible PEQ part, the
// crossover plot, two frequency caption rows and a margin.
constexpr int kPanelHeight =
    kTitleHeight + 2 * kHeadingHeight + kPeqVisibleHeight + kCurvePlotHeight + 2 * kFrequencyCaptionHeight + kMargin;
// The page colour shows around and between the panels; the plot colour only sits behind the PEQ
// plot and its captions.
const QColor kPageColour(0, 128, 128);
const QColor kPlotPanelColour(0, 0, 0);

// Captions: gains at their rows beside the plot, frequencies centred under their columns.
template <typename Gains, typename Frequencies>
void PaintCaptions(QPainter &painter, QPoint origin, int plotHeight, const Gains &gains, const Frequencies &frequencies,
                   int frequencyOffset)
{
    const QFontMetrics metrics = painter.fontMetrics();
    // Each gain caption gets a box 16 pixels high centred on its row (label.at - 8), right-aligned
    // and ending 4 pixels before the plot.
    for (const auto &label : gains)
        painter.drawText(QRect(origin.x() - kCaptionWidth, origin.y() + label.at - 8, kCaptionWidth - 4, 16),
                         Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(label.text));
    for (const auto &label : frequencies) {
        const QString text = QString::fromLatin1(label.text);
        // The text is centred on its column: with label.at 100, offset 0 and a text 30 pixels
        // wide, it starts at origin.x() + 85.
        const int x = origin.x() + label.at + frequencyOffset - metrics.horizontalAdvance(text) / 2;
        // The baseline is one ascent plus 3 pixels below the plot, so the tops of the letters sit
        // about 3 pixels under it.
        painter.drawText(x, origin.y() + plotHeight + metrics.ascent() + 3, text);
    }
}

void PaintChannel(QPainter &painter, QPoint at, const QString &side, const QString &programName,
                  const ChannelSettings &channel)
{
    // save and restore keep this panel's translation, font and pen from reaching the next panel.
    painter.save();
    painter.translate(at);
    QFont title = painter.font();
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, kPanelWidth, kTitleHeight), Qt::AlignCenter,
                     QStringLiteral("%1 \u2014 %2").arg(side, programName));
    QFont plain = title;
    plain.setBold(false);
    // Headings and captions use 85% of the title size.
    plain.setPointSizeF(plain.pointSizeF() * 0.85);
    painter.setFont(plain);

    // The equaliser: the 360 x 150 the editor shows of its bitmap.
    int y = kTitleHeight;
    painter.drawText(QRect(kCaptionWidth, y - 4, kCurvePlotWidth, kHeadingHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("PEQ"));
    y += kHeadingHeight;
    const QPoint peqOrigin(kCaptionWidth, y);
    // The black area starts 4 pixels above the plot and runs down through the frequency caption
    // row; the crossover gets no such fill.
    painter.fillRect(QRect(0, y - 4, kPanelWidth, kPeqVisibleHeight + kFrequencyCaptionHeight + 4), kPlotPanelColour);
    const QImage peq = RenderPeqPlot(channel.peq, channel.flat);
    // Only the top kPeqVisibleHeight rows of the PEQ bitmap are copied.
    painter.drawImage(peqOrigin, peq, QRect(0, 0, kPeqBitmapWidth, kPeqVisibleHeight));
    painter.setPen(kPeqCaptionColour);
    PaintCaptions(painter, peqOrigin, kPeqVisibleHeight, kPeqGainLabels, kPeqFrequencyLabels, 0);
    // Moves past the PEQ plot and its caption row to where the crossover heading goes.
    y += kPeqVisibleHeight + kFrequencyCaptionHeight;

    // The crossover: its own 394 x 160 plot.
    painter.setPen(Qt::white);
    painter.drawText(QRect(kCaptionWidth, y, kCurvePlotWidth, kHeadingHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("XOVER"));
    y += kHeadingHeight;
    const QPoint xoverOrigin(kCaptionWidth, y);
    // The crossover picture is drawn at its full size at the origin beside the caption column.
    painter.drawImage(xoverOrigin, RenderCrossoverPlot(CrossoverInputFor(channel)));
    // The frequency captions of the crossover are shifted one pixel left (offset -1); the PEQ ones
    // are not shifted (0).
    PaintCaptions(painter, xoverOrigin, kCurvePlotHeight, kCrossoverDbLabels, kCrossoverFrequencyLabels, -1);
    painter.restore();
}

}  // namespace

int RunPlotCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (HelpAsked(args, out, kPlotUsage))
        return kExitOk;
    QString problem;
    // --channel is the only option that takes a value, and there are no flags.
    const std::optional<CommandLine> line = ParseCommandLine(args, {{QStringLiteral("--channel")}, {}, true}, problem);
    if (!line)
        return Refuse(err, kPlotName, QStringLiteral("%1 (see talvoctl plot --help)").arg(problem));
    const std::optional<QString> channelText = line->value(QStringLiteral("--channel"));
    const QStringList &paths = line->positional;
    // Exactly two paths are needed: the program file and the picture to write.
    if (paths.size() != 2)
        return Refuse(err, kPlotName, QStringLiteral("give FILE.VKP and OUT.png (see talvoctl plot --help)"));
    const QString channel = channelText.value_or(QStringLiteral("both"));
    if (channel != QLatin1String("left") && channel != QLatin1String("right") && channel != QLatin1String("both"))
        return Refuse(err, kPlotName, QStringLiteral("--channel '%1' is not left, right or both").arg(channel));
    // qobject_cast returns null for a plain QCoreApplication, which cannot render text, so that
    // case is refused before the file is read.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return Refuse(err, kPlotName, QStringLiteral("needs a GUI application object to draw text"));

    RecordImage record{};
    const FileResult read = ReadRecordFile(paths[0], record);
    if (!read.ok()) {
        // A file of the wrong length gets its own message with both lengths; every other read
        // failure passes the reader's message on.
        if (read.status == FileResult::Status::WrongLength)
            return Refuse(err, kPlotName,
                          QStringLiteral("%1 is %2 bytes long, not one program record (%3 bytes); nothing written")
                              .arg(paths[0])
                              .arg(read.lengthFound)
                              .arg(read.lengthExpected));
        return Refuse(err, kPlotName, read.message);
    }
    const Program program = DecodeProgram(record);
    // The name is trimmed so the title has no padding at its edges.
    const QString name = ProgramNameText(program.name).trimmed();

    // Each side is left out only when the other side alone was asked for, so "both" draws both.
    const bool left = channel != QLatin1String("right");
    const bool right = channel != QLatin1String("left");
    const int panels = (left ? 1 : 0) + (right ? 1 : 0);
    // Width example: with two panels it is kMargin + 2 * (kPanelWidth + kMargin).
    QImage picture(kMargin + panels * (kPanelWidth + kMargin), kPanelHeight + kMargin, QImage::Format_RGB32);
    picture.fill(kPageColour);
    {
        // The painter lives in its own block, so it has finished with the picture before the
        // picture is encoded.
        QPainter painter(&picture);
        int x = kMargin;
        if (left) {
            // The panels start half a margin from the top; the other half, plus a full margin, is
            // left at the bottom by the picture height.
            PaintChannel(painter, QPoint(x, kMargin / 2), QStringLiteral("LEFT"), name, program.left);
            x += kPanelWidth + kMargin;
        }
        if (right)
            PaintChannel(painter, QPoint(x, kMargin / 2), QStringLiteral("RIGHT"), name, program.right);
    }

    // The PNG is encoded in memory first, so a failed encode never touches the target file.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) {
        err << "talvoctl plot: the picture could not be encoded as PNG\n";
        return kExitFailed;
    }
    // The target is replaced only by a complete PNG; if the write fails, exit 1.
    const FileResult written = WriteFileAtomically(paths[1], png);
    if (!written.ok()) {
        err << "talvoctl plot: " << written.message << '\n';
        return kExitFailed;
    }
    // Reports the picture's pixel size, which depends on how many panels were drawn.
    out << "wrote " << paths[1] << " (" << picture.width() << " x " << picture.height() << ")\n";
    return kExitOk;
}

}  // namespace talvo::cli
