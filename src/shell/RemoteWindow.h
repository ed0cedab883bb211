#pragma once
// Tools > "Room Remote...": starts and stops the room remote, picks the address it listens on
// (loopback, or one of the machine's network addresses) and its port, and shows the pairing
// address (good for one page) as text and as a QR code, a button for a new one, the API key for
// control systems, and the paired pages, each of which can be disconnected; Stop ends them all.
// Only presents the RemoteHost; not modal, so the desktop stays usable beside it.

#include <QDialog>
#include <QImage>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace talvo {

class RemoteHost;
struct QrMatrix;

inline constexpr const char *kRemoteWindowCaption = "Room Remote";

// The QR code as a picture: `scale` pixels per module and the four-module quiet zone around.
QImage QrImage(const QrMatrix &qr, int scale);

class RemoteWindow : public QDialog {
    Q_OBJECT
public:
    explicit RemoteWindow(RemoteHost &host, QWidget *parent = nullptr);

    // What the window shows, for the tests.
    QComboBox *addressBox() const { return address_; }
    QSpinBox *portBox() const { return port_; }
    QPushButton *startButton() const { return start_; }
    QLineEdit *urlField() const { return url_; }
    QLabel *qrLabel() const { return qr_; }
    QLabel *clientsLabel() const { return clients_; }
    QLabel *problemLabel() const { return problem_; }
    QPushButton *newPairingButton() const { return newPairing_; }
    QLineEdit *apiKeyField() const { return apiKey_; }
    QListWidget *pagesList() const { return pages_; }
    QPushButton *disconnectButton() const { return disconnect_; }

    // "Start" / "Stop".
    void StartClicked();
    // Shows the window (and refreshes the addresses offered while stopped).
    void Open();
    // "New pairing address": the address and its QR code are replaced.
    void NewPairingClicked();
    // "Disconnect": ends the paired page selected in the list.
    void DisconnectClicked();

private:
    void refresh();
    void fillAddresses();
    void fillPages();

    RemoteHost &host_;
    QComboBox *address_;
    QSpinBox *port_;
    QPushButton *start_;
    QLineEdit *url_;
    QLabel *qr_;
    QLabel *clients_;
    QLabel *problem_;
    QPushButton *newPairing_;
    QLineEdit *apiKey_;
    QListWidget *pages_;
    QPushButton *disconnect_;
};

}  // namespace talvo
