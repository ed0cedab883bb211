#pragma once
// "COM Setup" (TForm15): chooses the serial port number from the ports that exist.
// A choice takes effect at once; closing the window (by "OK" or its close box) remembers it.
//
// Below the numbers, the devices behind them: every serial device present with its description
// and serial number, the network serial servers already named, and the ones named that are gone
// (missing). Choosing one, or typing a device path or tcp://HOST:PORT, makes the COM number
// that stands for it the port; a device no number stands for yet gets a free one, kept in the
// settings, so that everything that names COM numbers keeps working.

#include <QDialog>

#include "link/PortCatalogue.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace talvo {

struct AppState;
class InterfaceTexts;
class Link;

class ComSetupDialog : public QDialog {
    Q_OBJECT
public:
    ComSetupDialog(AppState &state, Link &link, InterfaceTexts &texts, QWidget *parent = nullptr);

    void ApplyTexts();

    // The choice handler of the combo box (its change and its click both come here).
    void ChooseEntry(const QString &entryText);
    // Fills the list and shows the current port, as on showing.
    void Refill();
    // The device of a row of the device table, or typed: its COM number becomes the port. False
    // (and the reason shown under the table) when it cannot stand for one.
    bool ChooseDevice(const QString &device);

    // Where the devices present come from (the system's list unless a test says otherwise).
    void SetDeviceLister(SerialDeviceLister lister) { lister_ = std::move(lister); }

    QComboBox *combo() const { return combo_; }
    QLabel *label() const { return label_; }
    QPushButton *okButton() const { return ok_; }
    QTableWidget *deviceTable() const { return devices_; }
    QLineEdit *addressEdit() const { return address_; }
    QPushButton *useButton() const { return use_; }
    QLabel *problemLabel() const { return problem_; }

protected:
    void showEvent(QShowEvent *event) override;

public slots:
    void done(int result) override;

private:
    void fillDevices();

    AppState &state_;
    Link &link_;
    SerialDeviceLister lister_ = PresentSerialDevices;
    QComboBox *combo_;
    QLabel *label_;
    QTableWidget *devices_;
    QLineEdit *address_;
    QPushButton *use_;
    QLabel *problem_;
    QPushButton *ok_;
};

}  // namespace talvo
