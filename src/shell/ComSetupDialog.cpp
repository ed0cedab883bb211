#include "shell/ComSetupDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "link/Link.h"
#include "link/Settings.h"
#include "shell/InterfaceTexts.h"
#include "state/AppState.h"

namespace talvo {

namespace {
QString PortText(int port)
{
    return QStringLiteral("COM%1").arg(port);
}

enum DeviceColumn { kPortColumn, kDeviceColumn, kDescriptionColumn, kSerialColumn, kStateColumn, kColumnCount };

QString StateText(PortOffer::State state)
{
    switch (state) {
    case PortOffer::State::Present:
        return QStringLiteral("present");
    case PortOffer::State::Missing:
        return QStringLiteral("missing");
    case PortOffer::State::Network:
        return QStringLiteral("network");
    }
    return QString();
}
}  // namespace

ComSetupDialog::ComSetupDialog(AppState &state, Link &link, InterfaceTexts &texts, QWidget *parent)
    : QDialog(parent), state_(state), link_(link)
{
    setObjectName(QStringLiteral("TForm15"));
    setWindowTitle(QStringLiteral("COM Setup"));
    setModal(true);

    combo_ = new QComboBox(this);
    combo_->setObjectName(QStringLiteral("ComboBox1"));
    combo_->setMinimumWidth(140);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("Label1"));
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("Button1"));
    ok_->setDefault(true);

    devices_ = new QTableWidget(0, kColumnCount, this);
    devices_->setObjectName(QStringLiteral("deviceTable"));
    devices_->setHorizontalHeaderLabels({QStringLiteral("COM"), QStringLiteral("Device"), QStringLiteral("Description"),
                                         QStringLiteral("Serial number"), QStringLiteral("State")});
    devices_->verticalHeader()->hide();
    devices_->setSelectionBehavior(QAbstractItemView::SelectRows);
    devices_->setSelectionMode(QAbstractItemView::SingleSelection);
    devices_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every column as wide as its texts; the description takes the room left.
    devices_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    devices_->horizontalHeader()->setSectionResizeMode(kDescriptionColumn, QHeaderView::Stretch);
    devices_->setMinimumSize(560, 160);
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("addressEdit"));
    address_->setPlaceholderText(QStringLiteral("/dev/ttyUSB0 or tcp://HOST:PORT"));
    use_ = new QPushButton(QStringLiteral("Use"), this);
    use_->setObjectName(QStringLiteral("useButton"));
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("problemLabel"));
    problem_->setWordWrap(true);
    problem_->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(10);
    layout->addWidget(label_);
    layout->addWidget(combo_);
    layout->addWidget(new QLabel(QStringLiteral("Devices:"), this));
    layout->addWidget(devices_, 1);
    auto *typed = new QHBoxLayout;
    typed->addWidget(address_, 1);
    typed->addWidget(use_);
    layout->addLayout(typed);
    layout->addWidget(problem_);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    layout->addLayout(buttons);

    // The list is rebuilt inside the handlers with signals blocked, so neither event can
    // re-enter the other. A click on the entry already shown counts as choosing it again.
    connect(combo_, &QComboBox::textActivated, this, &ComSetupDialog::ChooseEntry);
    connect(combo_, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (!text.isEmpty())
            ChooseEntry(text);
    });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    // A row chosen by a double click, or the selected row (else the typed name) by "Use".
    connect(devices_, &QTableWidget::cellDoubleClicked, this, [this](int row) {
        if (devices_->item(row, kDeviceColumn)->flags() & Qt::ItemIsEnabled)
            ChooseDevice(devices_->item(row, kDeviceColumn)->text());
    });
    connect(use_, &QPushButton::clicked, this, [this] {
        const QString typed = address_->text().trimmed();
        if (!typed.isEmpty()) {
            ChooseDevice(typed);
            return;
        }
        const int row = devices_->currentRow();
        if (row >= 0 && (devices_->item(row, kDeviceColumn)->flags() & Qt::ItemIsEnabled))
            ChooseDevice(devices_->item(row, kDeviceColumn)->text());
    });
    connect(address_, &QLineEdit::returnPressed, use_, &QPushButton::click);

    texts.Register(this, [this] { ApplyTexts(); });
}

void ComSetupDialog::ApplyTexts()
{
    setWindowTitle(QStringLiteral("COM Setup"));
    ok_->setText(QStringLiteral("OK"));
}

void ComSetupDialog::Refill()
{
    const QSignalBlocker block(combo_);
    // Port 0 (a remembered multiple of 256) names no port; 1 stands in for it.
    if (state_.link.portNumber == 0)
        link_.SetPortNumber(1);
    combo_->clear();
    for (int n : Settings::ExistingPorts(kComSetupFirstPort, kComSetupLastPort))
        combo_->addItem(PortText(n));

    const QString current = PortText(state_.link.portNumber);
    const int index = combo_->findText(current);
    combo_->setCurrentIndex(index);
    // A port that is not in the list (absent, or above 120) is still named in the box.
    combo_->setPlaceholderText(current);
    label_->setText(QStringLiteral("COM Select:") + current);
    fillDevices();
}

void ComSetupDialog::fillDevices()
{
    const QList<PortOffer> offers = PortOffers(lister_ ? lister_() : QList<SerialDeviceInfo>());
    devices_->setRowCount(static_cast<int>(offers.size()));
    for (int row = 0; row < offers.size(); ++row) {
        const PortOffer &offer = offers[row];
        const QString cells[kColumnCount] = {offer.port ? PortText(offer.port) : QString(), offer.device,
                                             offer.description, offer.serialNumber, StateText(offer.state)};
        for (int column = 0; column < kColumnCount; ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            // A device that is gone is shown as missing, never chosen in its place.
            if (offer.state == PortOffer::State::Missing)
                item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            devices_->setItem(row, column, item);
        }
        if (offer.port != 0 && offer.port == state_.link.portNumber)
            devices_->selectRow(row);
    }
}

bool ComSetupDialog::ChooseDevice(const QString &device)
{
    QString problem;
    const std::optional<int> port = PortForDevice(device, &problem);
    problem_->setText(problem);
    problem_->setVisible(!port);
    if (!port)
        return false;
    address_->clear();
    // An open port moves to the new number at once.
    link_.SetPortNumber(*port);
    Refill();
    return true;
}

void ComSetupDialog::ChooseEntry(const QString &entryText)
{
    bool ok = false;
    const int n = entryText.mid(3).toInt(&ok);
    const int port = ok && n > 0 && Settings::PortExists(n) ? n % 256 : 1;
    // An open port moves to the new number at once.
    link_.SetPortNumber(port);
    Refill();
}

void ComSetupDialog::showEvent(QShowEvent *event)
{
    Refill();
    QDialog::showEvent(event);
}

void ComSetupDialog::done(int result)
{
    // Not being able to remember the number is not worth a message: the choice holds for
    // this run all the same.
    Settings::SavePortNumber(state_.link.portNumber % 256);
    QDialog::done(result);
}

}  // namespace talvo

#include "moc_ComSetupDialog.cpp"
