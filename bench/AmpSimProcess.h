#pragma once
// talvo-ampsim in a process of its own, so that a benchmark's CPU figures are the program's
// work alone. Its first line names the pseudo-terminal it serves; it is ended when this goes.
// The simulator's path comes from TALVO_AMPSIM_PATH, defined by the benchmark targets.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace talvo::bench {

class AmpSimProcess {
public:
    // `args`: talvo-ampsim's (--amp ID for each amplifier; none: the default amplifier).
    explicit AmpSimProcess(const QStringList &args = {})
    {
        process_.start(QStringLiteral(TALVO_AMPSIM_PATH), args);
        if (!process_.waitForStarted(10000))
            return;
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {}
        device_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~AmpSimProcess()
    {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    AmpSimProcess(const AmpSimProcess &) = delete;
    AmpSimProcess &operator=(const AmpSimProcess &) = delete;

    // The terminal to open; empty when the simulator did not start.
    const QString &device() const { return device_; }

private:
    QProcess process_;
    QString device_;
};

}  // namespace talvo::bench
