/*
 * Builds a dialog that presents a venue loaded from a file and passes the operator's actions to a
 * VenueService it owns. OpenFile replaces any previous service, wires its amplifierChanged and
 * actionFinished signals to refresh and takeReport, fills the zone list in the venue's zone order,
 * and starts the service. Until a venue opens, every action control stays disabled. Buttons build
 * VenueAction values and hand them to act with the zone box's index; the status label shows the
 * action with an ellipsis until the report replaces it. Recall and All mute first pass through
 * confirm_, which setConfirm can replace.
 */
#include "shell/VenueWindow.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "venue/VenueService.h"

namespace talvo {

VenueWindow::VenueWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("VenueWindow"));
    setWindowTitle(QStringLiteral("Venue"));
    // The default question counts any answer but Yes, closing the box included, as a refusal.
    confirm_ = [this](const QString &question) {
        return QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
    };
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    name_ = new QLabel(QStringLiteral("No venue open"), this);
    auto *open = new QPushButton(QStringLiteral("Open..."), this);
    open->setObjectName(QStringLiteral("openButton"));
    allMute_ = new QPushButton(QStringLiteral("All mute"), this);
    allMute_->setObjectName(QStringLiteral("allMuteButton"));
    top->addWidget(name_, 1);
    top->addWidget(open);
    top->addWidget(allMute_);
    layout->addLayout(top);

    // Four columns, in the same order as the cells refresh builds for each amplifier.
    amplifiers_ = new QTableWidget(0, 4, this);
    amplifiers_->setObjectName(QStringLiteral("amplifierTable"));
    amplifiers_->setHorizontalHeaderLabels(
        {QStringLiteral("Online"), QStringLiteral("Name"), QStringLiteral("Program"), QStringLiteral("Gain")});
    amplifiers_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    amplifiers_->verticalHeader()->hide();
    amplifiers_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(amplifiers_, 1);

    auto *zoneRow = new QHBoxLayout;
    zone_ = new QComboBox(this);
    zone_->setObjectName(QStringLiteral("zoneBox"));
    mute_ = new QPushButton(QStringLiteral("Mute"), this);
    mute_->setObjectName(QStringLiteral("zoneMuteButton"));
    unmute_ = new QPushButton(QStringLiteral("Unmute"), this);
    unmute_->setObjectName(QStringLiteral("zoneUnmuteButton"));
    slot_ = new QSpinBox(this);
    slot_->setObjectName(QStringLiteral("slotBox"));
    slot_->setRange(1, 20);
    recall_ = new QPushButton(QStringLiteral("Recall"), this);
    recall_->setObjectName(QStringLiteral("zoneRecallButton"));
    trim_ = new QDoubleSpinBox(this);
    trim_->setObjectName(QStringLiteral("trimBox"));
    trim_->setRange(-66, 66);
    trim_->setDecimals(1);
    trim_->setSingleStep(0.5);
    trim_->setSuffix(QStringLiteral(" dB"));
    trimButton_ = new QPushButton(QStringLiteral("Trim"), this);
    trimButton_->setObjectName(QStringLiteral("zoneTrimButton"));
    zoneRow->addWidget(new QLabel(QStringLiteral("Zone"), this));
    for (QWidget *w : std::initializer_list<QWidget *>{zone_, mute_, unmute_, slot_, recall_, trim_, trimButton_})
        zoneRow->addWidget(w);
    layout->addLayout(zoneRow);
    said_ = new QLabel(this);
    said_->setObjectName(QStringLiteral("saidLabel"));
    said_->setWordWrap(true);
    layout->addWidget(said_);

    connect(open, &QPushButton::clicked, this, &VenueWindow::openClicked);
    // The box's index matches venue().zones because OpenFile adds the items in that order; an
    // empty box gives -1.
    connect(mute_, &QPushButton::clicked, this, [this] { act(zone_->currentIndex(), {VenueActionKind::Mute}); });
    connect(unmute_, &QPushButton::clicked, this, [this] { act(zone_->currentIndex(), {VenueActionKind::Unmute}); });
    connect(recall_, &QPushButton::clicked, this, [this] {
        // A recall replaces the program each amplifier runs: asked first, as the desktop asks
        // before a recall on one amplifier.
        if (!confirm_(QStringLiteral("Recall memory slot %1 on every amplifier of %2?")
                          .arg(slot_->value())
                          .arg(zone_->currentText())))
            return;
        VenueAction a{VenueActionKind::Recall};
        a.slot = slot_->value();
        act(zone_->currentIndex(), a);
    });
    connect(trimButton_, &QPushButton::clicked, this, [this] {
        VenueAction a{VenueActionKind::Trim};
        a.trimDb = trim_->value();
        act(zone_->currentIndex(), a);
    });
    // Passes -1 as the zone, the value this window uses for the whole venue.
    connect(allMute_, &QPushButton::clicked, this, [this] {
        if (confirm_(QStringLiteral("Mute every amplifier of the venue?")))
            act(-1, {VenueActionKind::Mute});
    });
    // The Open button is not in the list, so it stays usable while everything else waits for a
    // venue.
    setActionsEnabled(false);
    resize(640, 420);
}

VenueWindow::~VenueWindow() = default;

void VenueWindow::setActionsEnabled(bool enabled)
{
    for (QWidget *w :
         std::initializer_list<QWidget *>{zone_, mute_, unmute_, slot_, recall_, trim_, trimButton_, allMute_})
        w->setEnabled(enabled);
}

void VenueWindow::openClicked()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open Venue"), QString(),
                                                      QStringLiteral("Venue files (*.json)"));
    // A cancelled dialog returns an empty path and leaves the current venue as it is.
    if (!path.isEmpty())
        OpenFile(path);
}

bool VenueWindow::OpenFile(const QString &path)
{
    QStringList faults;
    std::optional<Venue> venue = LoadVenueFile(path, faults);
    // A refused file changes only the status label (one fault per line); the previous service,
    // table and zone list stay.
    if (!venue) {
        said_->setText(faults.join(QLatin1Char('\n')));
        return false;
    }
    // The old service is destroyed before the new one is built, so its connections to this window
    // go with it and two services never run side by side.
    service_.reset();
    service_ = std::make_unique<VenueService>(std::move(*venue));
    connect(service_.get(), &VenueService::amplifierChanged, this, &VenueWindow::refresh);
    connect(service_.get(), &VenueService::actionFinished, this, &VenueWindow::takeReport);
    name_->setText(service_->venue().name);
    zone_->clear();
    for (const VenueZone &z : service_->venue().zones)
        zone_->addItem(z.name);
    said_->clear();
    setActionsEnabled(true);
    // Fills every amplifier row before Start, so the table is complete before the first state
    // change arrives.
    refresh();
    service_->Start();
    return true;
}

void VenueWindow::refresh()
{
    if (!service_)
        return;
    const Venue &venue = service_->venue();
    // Row count follows the venue; the items of rows that remain are reused below.
    amplifiers_->setRowCount(static_cast<int>(venue.amplifiers.size()));
    for (int i = 0; i < static_cast<int>(venue.amplifiers.size()); ++i) {
        const VenueAmplifierState &s = service_->state(i);
        // Each channel's gain, or "muted"; both muted in one word.
        const auto channel = [&s](int c) {
            const VenueChannel &ch = s.channels[static_cast<std::size_t>(c)];
            return ch.muted ? QStringLiteral("muted") : QStringLiteral("%1 dB").arg(ch.position / 10.0, 0, 'f', 1);
        };
        // Empty while the gains are unknown; "muted" when both channels are; otherwise, e.g., "L
        // -3.5 dB   R muted".
        const QString gains = !s.gainsKnown ? QString()
                              : s.channels[0].muted && s.channels[1].muted
                                  ? QStringLiteral("muted")
                                  : QStringLiteral("L %1   R %2").arg(channel(0), channel(1));
        // Program 0 shows a dash; program 5 with a name shows "5 " plus the name, and without one
        // just "5".
        const QStringList cells{s.online ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE"),
                                venue.amplifiers[static_cast<std::size_t>(i)].name,
                                s.program ? QString::number(s.program) +
                                                (s.programName.isEmpty() ? QString() : QLatin1Char(' ') + s.programName)
                                          : QStringLiteral("–"),
                                gains};
        for (int c = 0; c < cells.size(); ++c) {
            QTableWidgetItem *item = amplifiers_->item(i, c);
            // Items are created the first time a cell is filled, and later refreshes only change
            // their text.
            if (!item) {
                item = new QTableWidgetItem;
                amplifiers_->setItem(i, c, item);
            }
            item->setText(cells[c]);
            // The reason appears as a tooltip only while the amplifier is offline, and it is
            // cleared once the amplifier is back online.
            if (c == 0)
                item->setToolTip(s.online ? QString() : s.problem);
        }
    }
}

void VenueWindow::act(int zone, const VenueAction &action)
{
    // Without a venue nothing is sent; the buttons are disabled then anyway.
    if (!service_)
        return;
    said_->setText(action.text() + QStringLiteral("…"));
    service_->Act(zone, action);
}

void VenueWindow::takeReport(const VenueActionReport &report)
{
    QStringList lines;
    // `r.amplifier` indexes the venue's amplifier list; each line reads "name: what it said", and
    // the lines are joined with "; " after the action's text.
    for (const VenueActionResult &r : report.results)
        lines << service_->venue().amplifiers[static_cast<std::size_t>(r.amplifier)].name + QStringLiteral(": ") +
                     r.said;
    said_->setText(report.action.text() + QStringLiteral(": ") + lines.join(QStringLiteral("; ")));
    // The table is redrawn after the report so that it shows the state the action left.
    refresh();
}

}  // namespace talvo

#include "moc_VenueWindow.cpp"
