/*
 * A non-modal dialog that presents a RemoteHost: it builds its widgets once, then rewrites every
 * shown value from the host in refresh. Refresh runs whenever the host reports a change to its
 * pairing, paired pages, running state or client count. The buttons call the host's Start or Stop,
 * NewPairingAddress and Disconnect, and their effects come back through those signals. The one
 * exception is a failed Start, whose error is written to the problem label. QrImage draws the
 * host's QR matrix as black modules on white.
 */
#include "shell/RemoteWindow.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "remote/QrCode.h"
#include "remote/RemoteHost.h"

namespace talvo {

namespace {

// Pixels per QR module in the dialog's picture.
constexpr int kQrScale = 5;
// Width of the white border, in modules, on each side of the code.
constexpr int kQuietZone = 4;

}  // namespace

QImage QrImage(const QrMatrix &qr, int scale)
{
    // An empty matrix gives a null image, which refresh turns into an empty pixmap.
    if (qr.size == 0)
        return QImage();
    // Example: a 25-module code at scale 5 gives (25 + 2 * 4) * 5 = 165 pixels per side.
    const int side = (qr.size + 2 * kQuietZone) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // Module (x, y) is drawn at ((x + 4) * scale, (y + 4) * scale); light modules stay as the
    // white fill.
    for (int y = 0; y < qr.size; ++y)
        for (int x = 0; x < qr.size; ++x)
            if (qr.isDark(x, y))
                p.fillRect((x + kQuietZone) * scale, (y + kQuietZone) * scale, scale, scale, Qt::black);
    return image;
}

RemoteWindow::RemoteWindow(RemoteHost &host, QWidget *parent) : QDialog(parent), host_(host)
{
    setObjectName(QStringLiteral("RemoteWindow"));
    setWindowTitle(QString::fromLatin1(kRemoteWindowCaption));
    setModal(false);

    address_ = new QComboBox(this);
    address_->setObjectName(QStringLiteral("address"));
    port_ = new QSpinBox(this);
    port_->setObjectName(QStringLiteral("port"));
    // Every nonzero 16-bit port is allowed, so the quint16 cast in StartClicked always keeps the
    // value.
    port_->setRange(1, 65535);
    port_->setValue(kDefaultRemotePort);
    start_ = new QPushButton(this);
    start_->setObjectName(QStringLiteral("start"));
    url_ = new QLineEdit(this);
    url_->setObjectName(QStringLiteral("url"));
    url_->setReadOnly(true);
    url_->setMinimumWidth(360);
    qr_ = new QLabel(this);
    qr_->setObjectName(QStringLiteral("qr"));
    qr_->setAlignment(Qt::AlignCenter);
    qr_->setMinimumSize(200, 200);
    clients_ = new QLabel(this);
    clients_->setObjectName(QStringLiteral("clients"));
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setWordWrap(true);
    newPairing_ = new QPushButton(QStringLiteral("New pairing address"), this);
    newPairing_->setObjectName(QStringLiteral("newPairing"));
    newPairing_->setToolTip(QStringLiteral("Each pairing address opens the remote on one phone or tablet, once, "
                                           "within ten minutes"));
    apiKey_ = new QLineEdit(this);
    apiKey_->setObjectName(QStringLiteral("apiKey"));
    apiKey_->setReadOnly(true);
    pages_ = new QListWidget(this);
    pages_->setObjectName(QStringLiteral("pairedPages"));
    pages_->setMaximumHeight(110);
    disconnect_ = new QPushButton(QStringLiteral("Disconnect"), this);
    disconnect_->setObjectName(QStringLiteral("disconnectPage"));
    auto *close = new QPushButton(QStringLiteral("Close"), this);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Address"), address_);
    form->addRow(QStringLiteral("Port"), port_);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Open this address on the phone or tablet (or scan the code):"), this));
    layout->addWidget(url_);
    layout->addWidget(qr_, 1);
    layout->addWidget(newPairing_);
    auto *keyRow = new QFormLayout;
    keyRow->addRow(QStringLiteral("API key"), apiKey_);
    layout->addLayout(keyRow);
    layout->addWidget(new QLabel(QStringLiteral("Paired pages:"), this));
    layout->addWidget(pages_);
    layout->addWidget(disconnect_);
    layout->addWidget(clients_);
    layout->addWidget(problem_);
    layout->addLayout(buttons);

    connect(start_, &QPushButton::clicked, this, &RemoteWindow::StartClicked);
    // Close only hides the dialog, so the host keeps running and Open can show the dialog again.
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    connect(newPairing_, &QPushButton::clicked, this, &RemoteWindow::NewPairingClicked);
    connect(disconnect_, &QPushButton::clicked, this, &RemoteWindow::DisconnectClicked);
    // The same rule as at the end of fillPages: Disconnect is enabled only while the host runs and
    // a page is selected.
    connect(pages_, &QListWidget::itemSelectionChanged, this,
            [this] { disconnect_->setEnabled(host_.isRunning() && pages_->currentItem() != nullptr); });
    connect(&host_, &RemoteHost::pairingChanged, this, &RemoteWindow::refresh);
    connect(&host_, &RemoteHost::pairedPagesChanged, this, &RemoteWindow::refresh);
    connect(&host_, &RemoteHost::runningChanged, this, &RemoteWindow::refresh);
    connect(&host_, &RemoteHost::clientCountChanged, this, &RemoteWindow::refresh);
    // The addresses are filled before the first refresh, so that refresh can select a running
    // host's address among them.
    fillAddresses();
    refresh();
}

void RemoteWindow::fillAddresses()
{
    // The previous choice is kept by its shown text; if that text is no longer offered, the first
    // address is selected.
    const QString current = address_->currentText();
    address_->clear();
    for (const QHostAddress &a : RemoteHost::OfferedAddresses())
        address_->addItem(a.isLoopback() ? QStringLiteral("%1 (this computer only)").arg(a.toString()) : a.toString(),
                          a.toString());
    const int at = address_->findText(current);
    address_->setCurrentIndex(at >= 0 ? at : 0);
}

void RemoteWindow::Open()
{
    // The list is only refilled while the host is stopped; while it runs, the box is disabled and
    // refresh selects the host's own address.
    if (!host_.isRunning())
        fillAddresses();
    refresh();
    show();
    raise();
    activateWindow();
}

void RemoteWindow::StartClicked()
{
    problem_->clear();
    // The same button stops a running host; the new state reaches the widgets through
    // runningChanged.
    if (host_.isRunning()) {
        host_.Stop();
        return;
    }
    QString error;
    // The address is parsed from the item data, not from the shown text, which may carry the
    // loopback note.
    const QHostAddress address(address_->currentData().toString());
    // On failure the message names the address, the port and the host's error, and refresh then
    // shows the stopped state.
    if (!host_.Start(address, static_cast<quint16>(port_->value()), &error))
        problem_->setText(QStringLiteral("The room remote cannot listen on %1 port %2: %3")
                              .arg(address.toString())
                              .arg(port_->value())
                              .arg(error));
    refresh();
}

void RemoteWindow::NewPairingClicked()
{
    host_.NewPairingAddress();
}

void RemoteWindow::DisconnectClicked()
{
    // Each item carries its page's session; without a selection nothing happens.
    if (QListWidgetItem *item = pages_->currentItem())
        host_.Disconnect(item->data(Qt::UserRole).toByteArray());
}

void RemoteWindow::fillPages()
{
    // The selection is remembered by session, so it survives the rebuild; if that page is gone,
    // nothing is selected.
    const QByteArray selected =
        pages_->currentItem() ? pages_->currentItem()->data(Qt::UserRole).toByteArray() : QByteArray();
    pages_->clear();
    int n = 0;
    for (const RemotePairedPage &p : host_.pairedPages()) {
        // The peer as the phone reached the server; an IPv4 client over an IPv6 socket as IPv4.
        bool v4 = false;
        const quint32 ip4 = p.peer.toIPv4Address(&v4);
        const QString peer = v4 ? QHostAddress(ip4).toString() : p.peer.toString();
        auto *item =
            new QListWidgetItem(QStringLiteral("Page %1 from %2: %3")
                                    .arg(++n)
                                    .arg(peer, p.pages == 0 ? QStringLiteral("not open now") : QStringLiteral("open")),
                                pages_);
        item->setData(Qt::UserRole, p.session);
        if (p.session == selected)
            pages_->setCurrentItem(item);
    }
    disconnect_->setEnabled(host_.isRunning() && pages_->currentItem() != nullptr);
}

void RemoteWindow::refresh()
{
    const bool running = host_.isRunning();
    start_->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
    address_->setEnabled(!running);
    port_->setEnabled(!running);
    if (running) {
        // Shown as it runs: a server started elsewhere (talvo --remote) shows its own address.
        const int at = address_->findData(host_.address().toString());
        if (at >= 0)
            address_->setCurrentIndex(at);
        port_->setValue(host_.port());
    }
    url_->setText(host_.pageUrl());
    newPairing_->setEnabled(running);
    apiKey_->setText(QString::fromLatin1(host_.apiKey()));
    // The page list is rebuilt on every refresh, and so on each of the four host signals.
    fillPages();
    // The host and port first: the code runs off the field's end, not the address.
    url_->setCursorPosition(0);
    const QImage image = QrImage(host_.qrCode(), kQrScale);
    qr_->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    clients_->setText(
        running
            ? QStringLiteral("Pages connected: %1 of %2").arg(host_.clientCount()).arg(RemoteServerOptions().maxClients)
            : QStringLiteral("Off"));
}

}  // namespace talvo

#include "moc_RemoteWindow.cpp"
