#pragma once
// A page script of the test's browser folder (TALVO_BROWSER_DIR, defined by the browser test
// targets) run by node, driving the system's Chromium headless through playwright-core. The
// script prints one JSON object a line, each with its "step"; while it runs, this thread's event
// loop serves the page, so the server under test answers it.

#include <functional>
#include <map>

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace talvo::testsupport {

class BrowserScript {
public:
    // What is missing for a browser here (node, Chromium, playwright-core), said as a test's
    // reason to skip; empty when everything is there.
    static QString Missing()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
            return QStringLiteral("node is not installed (scripts/deps.sh installs nodejs): the page is not tried in a "
                                  "browser");
        if (Chromium().isEmpty())
            return QStringLiteral(
                "Chromium is not installed (scripts/deps.sh installs chromium): the page is not tried "
                "in a browser");
        if (!QFileInfo::exists(Folder() + QStringLiteral("/node_modules/playwright-core/package.json")))
            return QStringLiteral("playwright-core is not installed in %1 (the remote_browser_install step installs it "
                                  "with npm): the page is not tried in a browser")
                .arg(Folder());
        return QString();
    }

    // Called with each step as the script reports it, before the next line is read.
    void onStep(std::function<void(const QJsonObject &step)> take) { take_ = std::move(take); }

    // Runs `script` (a file of the browser folder) with `args` until it ends; false if it had not
    // ended after `limitMs` (a hang guard: it is then killed).
    bool Run(const QString &script, const QStringList &args, int limitMs)
    {
        process_.setWorkingDirectory(Folder());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALVO_CHROMIUM"), Chromium());
        process_.setProcessEnvironment(env);
        QByteArray pending;
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [&] {
            pending += process_.readAllStandardOutput();
            for (qsizetype nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n')) {
                takeLine(pending.left(nl));
                pending.remove(0, nl + 1);
            }
        });
        QEventLoop loop;
        QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&process_, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        process_.start(QStandardPaths::findExecutable(QStringLiteral("node")),
                       QStringList{Folder() + QLatin1Char('/') + script} + args);
        loop.exec();
        const bool ended = process_.state() == QProcess::NotRunning;
        if (!ended) {
            process_.kill();
            process_.waitForFinished();
        }
        pending += process_.readAllStandardOutput();
        if (!pending.isEmpty())
            takeLine(pending);
        errors_ = QString::fromUtf8(process_.readAllStandardError());
        return ended;
    }

    // 0 when the script ended of itself and reported success.
    int exitCode() const
    {
        return process_.exitStatus() == QProcess::NormalExit && process_.error() != QProcess::FailedToStart
                   ? process_.exitCode()
                   : -1;
    }
    // What it printed on its standard output, a step a line.
    const QString &output() const { return output_; }
    // Everything it printed, for a failure's message.
    std::string said() const { return (output_ + errors_).toStdString(); }
    // The last report of each step.
    const std::map<QString, QJsonObject> &steps() const { return steps_; }
    QJsonObject step(const QString &name) const
    {
        const auto it = steps_.find(name);
        return it == steps_.end() ? QJsonObject() : it->second;
    }

private:
    static QString Folder() { return QStringLiteral(TALVO_BROWSER_DIR); }
    static QString Chromium()
    {
        const QString given = qEnvironmentVariable("TALVO_CHROMIUM");
        if (!given.isEmpty())
            return given;
        for (const char *name : {"chromium", "chromium-browser"}) {
            const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
            if (!found.isEmpty())
                return found;
        }
        return QString();
    }

    void takeLine(const QByteArray &line)
    {
        output_ += QString::fromUtf8(line) + QLatin1Char('\n');
        const QJsonObject step = QJsonDocument::fromJson(line).object();
        if (step.isEmpty())
            return;
        steps_[step.value(QLatin1String("step")).toString()] = step;
        if (take_)
            take_(step);
    }

    QProcess process_;
    std::function<void(const QJsonObject &)> take_;
    QString output_;
    QString errors_;
    std::map<QString, QJsonObject> steps_;
};

}  // namespace talvo::testsupport
