/*
 * Collects the amplifier ID, sub-address, mute choice and an optional device picked from the
 * device list, and hands them to ConnectController as a ConnectRequest. ConnectClick runs the
 * whole procedure synchronously. Meanwhile the controller's signals drive the buttons, the Cancel
 * button and the outcome label. Its closeRequested only sets a flag, which is acted on once
 * Connect has returned, because done() refuses to close while connecting. While a connect runs,
 * Escape and the close box become Cancel. A device from the list fills the address fields, and
 * editing either address clears the device name.
 */
#include "devices/ConnectWindow.h"

#include <algorithm>
#include <exception>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "devices/DeviceListWindow.h"
#include "devices/WindowLook.h"

namespace talvo {

namespace {

// A box for an ID or a sub-address that takes any whole number typed into it: a plain spin box
// would drop the keystroke that leaves its range (300 became 30 without a word), while the
// connect procedure refuses a number outside the range and says so. The arrows and the wheel
// step within the range.
class AddressBox : public QSpinBox {
public:
    // The box's own range is 0..kTypedMax, so a typed number outside lowest..highest, 0 included,
    // stays as typed and reaches the controller, which refuses it with a message.
    AddressBox(int lowest, int highest, QWidget *parent) : QSpinBox(parent), lowest_(lowest), highest_(highest)
    {
        setRange(0, kTypedMax);
    }

    // Arrow and wheel steps land inside the real range even from a typed value outside it: with a
    // typed 300 in the ID box, one step up gives clamp(301, 1, highest), which is highest.
    void stepBy(int steps) override { setValue(std::clamp(value() + steps, lowest_, highest_)); }

protected:
    // Compared against the real range, not the typed one: at highest the up arrow is off; at a
    // typed 0 up is on and down is off.
    StepEnabled stepEnabled() const override
    {
        StepEnabled e = StepNone;
        if (value() < highest_)
            e |= StepUpEnabled;
        if (value() > lowest_)
            e |= StepDownEnabled;
        return e;
    }

private:
    // Seven digits, well above 65535, so any sub-address-sized number can be typed in full.
    static constexpr int kTypedMax = 9999999;
    int lowest_;
    int highest_;
};

}  // namespace

ConnectWindow::ConnectWindow(ConnectController &controller, QWidget *parent) : QDialog(parent), controller_(controller)
{
    setObjectName(QStringLiteral("TForm14"));
    setModal(true);
    ApplyTealLook(this);

    addLabel_ = new QLabel(this);
    addLabel_->setObjectName(QStringLiteral("Label11"));
    idSpin_ = new AddressBox(1, kDeviceIdMax, this);
    idSpin_->setObjectName(QStringLiteral("trackbar4"));
    idSpin_->setValue(1);
    subAddressLabel_ = new QLabel(this);
    subAddressLabel_->setObjectName(QStringLiteral("Label1"));
    subAddressSpin_ = new AddressBox(1, kDeviceSubIdMax, this);
    subAddressSpin_->setObjectName(QStringLiteral("SpinEdit1"));
    subAddressSpin_->setValue(1);
    subAddressBox_ = new QCheckBox(this);
    subAddressBox_->setObjectName(QStringLiteral("CheckBox1"));
    subAddressBox_->setChecked(false);
    muteBox_ = new QCheckBox(this);
    muteBox_->setObjectName(QStringLiteral("CheckBox2"));
    muteBox_->setChecked(true);
    deviceName_ = new QLabel(this);
    deviceName_->setObjectName(QStringLiteral("Label2"));
    QFont bold = deviceName_->font();
    bold.setBold(true);
    deviceName_->setFont(bold);
    // The name label reserves two thirds of the width of kDeviceNameMaxLength 'W' characters, so a
    // picked name fits without the fixed-size window growing.
    deviceName_->setMinimumWidth(deviceName_->fontMetrics().horizontalAdvance(QLatin1Char('W')) * kDeviceNameMaxLength *
                                 2 / 3);
    deviceName_->setMinimumHeight(deviceName_->fontMetrics().height() + 4);

    connectButton_ = new QPushButton(this);
    connectButton_->setObjectName(QStringLiteral("dxButton1"));
    connectButton_->setDefault(true);
    disconnectButton_ = new QPushButton(this);
    disconnectButton_->setObjectName(QStringLiteral("dxButton2"));
    deviceButton_ = new QPushButton(this);
    deviceButton_->setObjectName(QStringLiteral("dxButton3"));
    cancelButton_ = new QPushButton(this);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));
    // Hidden until the controller's cancelOffered(true) shows it for the length of a procedure.
    cancelButton_->setVisible(false);
    // The connect procedure's outcome, on as many lines as it needs.
    outcome_ = new QLabel(this);
    outcome_->setObjectName(QStringLiteral("OutcomeLabel"));
    outcome_->setWordWrap(true);
    // Room for four wrapped lines is reserved before setFixedSize below, since the window cannot
    // grow later to fit a long outcome text.
    outcome_->setMinimumHeight(outcome_->fontMetrics().height() * 4 + 4);
    outcome_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    for (QWidget *w : {static_cast<QWidget *>(idSpin_), static_cast<QWidget *>(subAddressSpin_),
                       static_cast<QWidget *>(connectButton_), static_cast<QWidget *>(disconnectButton_),
                       static_cast<QWidget *>(deviceButton_), static_cast<QWidget *>(cancelButton_)})
        UsePlainLook(w);
    for (QSpinBox *spin : {idSpin_, subAddressSpin_}) {
        spin->setAlignment(Qt::AlignRight);
        // Both boxes get the width of "65535" plus room for the arrows, so the widest sub-address
        // shows in full.
        spin->setMinimumWidth(spin->fontMetrics().horizontalAdvance(QStringLiteral("65535")) + 40);
    }

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(12);
    fields->setVerticalSpacing(8);
    fields->addWidget(addLabel_, 0, 0);
    fields->addWidget(idSpin_, 0, 1);
    fields->addWidget(muteBox_, 0, 2);
    fields->addWidget(subAddressLabel_, 1, 0);
    fields->addWidget(subAddressSpin_, 1, 1);
    fields->addWidget(subAddressBox_, 1, 2);
    fields->addWidget(deviceName_, 2, 0, 1, 3);
    fields->setColumnStretch(2, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(connectButton_);
    buttons->addWidget(disconnectButton_);
    buttons->addWidget(cancelButton_);
    buttons->addStretch(1);
    buttons->addWidget(deviceButton_);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(12);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->addWidget(outcome_);

    // A device picked from the list no longer applies once its address is changed.
    connect(idSpin_, &QSpinBox::valueChanged, deviceName_, &QLabel::clear);
    connect(subAddressSpin_, &QSpinBox::valueChanged, deviceName_, &QLabel::clear);
    // Every value change, typed ones out of range included, reaches the controller for its
    // Disconnect status text.
    connect(idSpin_, &QSpinBox::valueChanged, &controller_, &ConnectController::TakeWindowId);

    connect(connectButton_, &QPushButton::clicked, this, &ConnectWindow::ConnectClick);
    connect(disconnectButton_, &QPushButton::clicked, this, &ConnectWindow::DisconnectClick);
    connect(deviceButton_, &QPushButton::clicked, this, &ConnectWindow::DeviceClick);
    connect(cancelButton_, &QPushButton::clicked, this, &ConnectWindow::CancelClick);

    connect(&controller_, &ConnectController::buttonsEnabled, this, &ConnectWindow::EnableButtons);
    // closeRequested arrives while Connect is still running, when done() would refuse; it is only
    // noted here and acted on in ConnectClick after Connect returns.
    connect(&controller_, &ConnectController::closeRequested, this, [this] { closeWanted_ = true; });
    connect(&controller_, &ConnectController::cancelOffered, this, [this](bool offered) {
        // Re-enabled on each offer because CancelClick disables it after the first press.
        cancelButton_->setEnabled(true);
        cancelButton_->setVisible(offered);
    });
    connect(&controller_, &ConnectController::outcomeText, outcome_, &QLabel::setText);

    SetCaptions();
    // Sized after the captions are set, so the size hint measures the real texts.
    setFixedSize(sizeHint());
}

void ConnectWindow::SetDeviceList(DeviceListWindow *list)
{
    // Cuts every connection from the previous list to this window, so a replaced list no longer
    // fills the fields; with a null list nothing is connected again.
    if (deviceList_)
        disconnect(deviceList_, nullptr, this, nullptr);
    deviceList_ = list;
    if (!deviceList_)
        return;
    connect(deviceList_, &DeviceListWindow::deviceChosen, this, &ConnectWindow::TakeDevice);
    connect(deviceList_, &DeviceListWindow::noDeviceChosen, deviceName_, &QLabel::clear);
}

void ConnectWindow::ApplyTexts()
{
    setWindowTitle(QString::fromLatin1(kConnectCaption));
    addLabel_->setText(QStringLiteral("Add"));
    connectButton_->setText(QStringLiteral("Connect"));
    disconnectButton_->setText(QStringLiteral("Disconnect"));
}

void ConnectWindow::SetCaptions()
{
    ApplyTexts();
    subAddressLabel_->setText(QStringLiteral("Sub Add"));
    subAddressBox_->setText(QStringLiteral("Sub Add"));
    muteBox_->setText(QStringLiteral("MUTE"));
    deviceButton_->setText(QStringLiteral("Device"));
    cancelButton_->setText(QStringLiteral("Cancel"));
}

void ConnectWindow::PrepareToShow()
{
    EnableButtons(true);
    // What the last connect ended with belongs to that connect, not to this showing.
    if (!controller_.IsConnecting())
        outcome_->clear();
}

ConnectRequest ConnectWindow::Request() const
{
    ConnectRequest request;
    request.id = idSpin_->value();
    request.useSubAddress = subAddressBox_->isChecked();
    request.subAddress = subAddressSpin_->value();
    request.mute = muteBox_->isChecked();
    return request;
}

void ConnectWindow::EnableButtons(bool enabled)
{
    connectButton_->setEnabled(enabled);
    disconnectButton_->setEnabled(enabled);
}

void ConnectWindow::ConnectClick()
{
    // Connect keeps the event loop running, so a click can reach here during a procedure; it is
    // ignored then.
    if (controller_.IsConnecting())
        return;
    // Cleared before Connect, because closeRequested sets it during the call.
    closeWanted_ = false;
    try {
        controller_.Connect(Request());
    } catch (const std::exception &) {
        // The window stays usable whatever went wrong inside.
        EnableButtons(true);
    }
    // Closes only after a connect whose whole program and status block arrived; IsConnecting is
    // false by now, so accept() gets past done().
    if (closeWanted_) {
        closeWanted_ = false;
        accept();
    }
}

void ConnectWindow::DisconnectClick()
{
    if (controller_.IsConnecting())
        return;
    try {
        // Exceptions from the disconnect are dropped; the window closes below either way.
        controller_.Disconnect();
    } catch (const std::exception &) {
    }
    accept();
}

void ConnectWindow::CancelClick()
{
    // Only requests the stop; Connect returns later, after the wait it is in.
    controller_.Cancel();
    // Pressed once is enough: the procedure ends after the wait it is in.
    if (controller_.IsCancelling())
        cancelButton_->setEnabled(false);
}

void ConnectWindow::DeviceClick()
{
    if (!deviceList_)
        return;
    deviceList_->exec();
}

void ConnectWindow::TakeDevice(const DeviceEntry &entry)
{
    // The name last: setting the address clears it.
    idSpin_->setValue(entry.id);
    // Each setValue clears the name through valueChanged, so the name must be set after both
    // addresses.
    subAddressSpin_->setValue(entry.subid);
    deviceName_->setText(entry.name);
}

void ConnectWindow::reject()
{
    // While connecting, Escape and the close box cancel the procedure instead of closing the
    // window.
    if (controller_.IsConnecting()) {
        CancelClick();
        return;
    }
    QDialog::reject();
}

void ConnectWindow::done(int result)
{
    // Any close asked for during a procedure, accept() included, is dropped rather than delayed.
    if (controller_.IsConnecting())
        return;
    QDialog::done(result);
}

void ConnectWindow::showEvent(QShowEvent *event)
{
    // Captions are set again on every showing, not only once in the constructor.
    SetCaptions();
    QDialog::showEvent(event);
}

}  // namespace talvo

#include "moc_ConnectWindow.cpp"
