#pragma once
// A local serial port at 38400 8N1, no flow control, DTR and RTS off where the device has them.

#include <QSerialPort>

#include "link/LineTransport.h"

namespace talvo {

inline constexpr int kBaudRate = 38400;

class SerialLine : public LineTransport {
    Q_OBJECT
public:
    explicit SerialLine(QObject *parent = nullptr);

    bool open(const QString &devicePath, PortFailure *failure) override;
    void close() override;
    bool isOpen() const override { return port_->isOpen(); }
    QIODevice *device() const override { return port_; }
    int descriptor() const override { return port_->isOpen() ? port_->handle() : -1; }
    QByteArray takeReceived() override;
    bool deliversByteByByte() const override { return true; }
    PortFailure writeByte(char byte) override;
    void dropUnsent() override;
    PortFailure failure() const override;

private:
    void onError(QSerialPort::SerialPortError error);
    void checkLine(QSerialPort::SerialPortError error, const QString &words);

    QSerialPort *port_;
    QString devicePath_;
    bool writeFailed_ = false;  // the port reported a write error since the last byte began
    QSerialPort::SerialPortError writeError_ = QSerialPort::NoError;  // the kind, when writeFailed_
    bool lineCheckQueued_ = false;
};

}  // namespace talvo
