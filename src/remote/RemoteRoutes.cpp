/*
 * Answers the room remote's HTTP requests after the server has let them in. Route first tries the
 * page's fixed files; serveStatic answers any request whose path is one of them. Every other path
 * goes to a fixed set of API paths, each bound to one method, which read a JSON body where needed,
 * check the values and call RemoteControl. Direct results are answered at once, while a memory
 * recall or refresh is answered later through a callback that does nothing once the routes are
 * gone.
 */
#include "remote/RemoteRoutes.h"

#include <QFile>
#include <QJsonDocument>
#include <QPointer>

#include "remote/RemoteControl.h"

// The page's files are compiled into the library; a static library's resources are set up by
// hand, and only from outside any namespace.
static void InitRemoteResources()
{
    Q_INIT_RESOURCE(remote);
}

namespace talvo {

namespace {

// The page's files by their exact path: nothing else is served, so no path (with dots,
// encoded dots or anything else) leads anywhere but here.
struct StaticFile {
    const char *path;
    const char *resource;
    const char *type;
};
constexpr StaticFile kStaticFiles[] = {
    {"/", ":/remote/index.html", "text/html; charset=utf-8"},
    {"/remote.js", ":/remote/remote.js", "text/javascript; charset=utf-8"},
    {"/remote.css", ":/remote/remote.css", "text/css; charset=utf-8"},
    {"/icon.svg", ":/remote/icon.svg", "image/svg+xml"},
};

// Content-Security-Policy for the page's files: scripts, styles and connections only from the same
// origin, images also from data: URLs, and no framing, base URL or form targets.
const QByteArray kPagePolicy = QByteArrayLiteral(
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");

}  // namespace

RemoteRoutes::RemoteRoutes(RemoteControl &control, QObject *parent) : QObject(parent), control_(control)
{
    InitRemoteResources();
}

void RemoteRoutes::Route(const ExchangePtr &x)
{
    const QString path = x->url.path();
    const QByteArray &method = x->method;
    // A wrong method on a known path is answered 405 with the one method it takes in Allow.
    const auto wrongMethod = [&](const char *allowed) {
        AnswerError(x, 405, QStringLiteral("%1 takes %2").arg(path, QLatin1String(allowed)), {{"Allow", allowed}});
    };
    const auto bodyObject = [&](QJsonObject &object) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(x->body, &error);
        // Both failures are answered 400 before returning false: a parse error with its message
        // and byte offset, and valid JSON that is not an object with a message of its own. The
        // caller then only returns.
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            AnswerError(
                x, 400,
                error.error != QJsonParseError::NoError
                    ? QStringLiteral("the body is not JSON: %1 at %2").arg(error.errorString()).arg(error.offset)
                    : QStringLiteral("the body is not a JSON object"));
            return false;
        }
        object = doc.object();
        return true;
    };
    // Answers that come later (a memory transfer) go out only while the routes are still there.
    QPointer<RemoteRoutes> self(this);
    const auto later = [self, x](const RemoteResult &r) {
        if (self)
            AnswerResult(x, r);
    };

    // The fixed files are matched before any API path, and a match ends routing whether it was
    // served or refused.
    if (serveStatic(x, path))
        return;
    if (path == QLatin1String("/api/v1/state")) {
        if (method != "GET")
            return wrongMethod("GET");
        AnswerJson(x, 200, control_.State());
    } else if (path == QLatin1String("/api/v1/channels")) {
        if (method != "PATCH")
            return wrongMethod("PATCH");
        QJsonObject values;
        if (bodyObject(values))
            AnswerResult(x, control_.Set(values));
    } else if (path == QLatin1String("/api/v1/memory")) {
        if (method != "GET")
            return wrongMethod("GET");
        AnswerJson(x, 200, RemoteControl::MemoryJson(control_.View()));
    } else if (path == QLatin1String("/api/v1/memory/recall")) {
        if (method != "POST")
            return wrongMethod("POST");
        QJsonObject request;
        if (!bodyObject(request))
            return;
        const std::optional<int> slot = RemoteControl::SlotOf(request.value(QLatin1String("slot")));
        if (!slot)
            return AnswerError(x, 400, QStringLiteral("'slot' is a whole number 1..%1").arg(kMemorySlotCount));
        control_.Recall(*slot, later);
    } else if (path == QLatin1String("/api/v1/memory/refresh")) {
        if (method != "POST")
            return wrongMethod("POST");
        control_.RefreshMemory(later);
    } else if (path == QLatin1String("/api/v1/mute") || path == QLatin1String("/api/v1/unmute")) {
        if (method != "POST")
            return wrongMethod("POST");
        QJsonObject request;
        if (!bodyObject(request))
            return;
        const QJsonValue channel = request.value(QLatin1String("channel"));
        // Mute is given only a string; which names it accepts is for RemoteControl to check.
        if (!channel.isString())
            return AnswerError(x, 400, QStringLiteral("'channel' is left, right or both"));
        // "/api/v1/mute" ends with "/mute" and mutes; "/api/v1/unmute" ends with "nmute" before
        // the slash check fails, so it unmutes.
        AnswerResult(x, control_.Mute(channel.toString(), path.endsWith(QLatin1String("/mute"))));
    } else if (path == QLatin1String("/ws")) {
        // An upgrade to /ws is taken by the server before routing, so a request here is a plain
        // GET or another method.
        AnswerError(x, 400, QStringLiteral("/ws is a WebSocket: connect with an upgrade"));
    } else {
        AnswerError(x, 404, QStringLiteral("no such route: %1").arg(path));
    }
}

bool RemoteRoutes::serveStatic(const ExchangePtr &x, const QString &path)
{
    for (const StaticFile &f : kStaticFiles) {
        if (path != QLatin1String(f.path))
            continue;
        if (x->method != "GET") {
            AnswerError(x, 405, QStringLiteral("%1 takes GET").arg(path), {{"Allow", "GET"}});
            return true;
        }
        QFile file(QString::fromLatin1(f.resource));
        // A resource missing from the compiled resources is answered 404 rather than with an empty
        // body.
        if (!file.open(QIODevice::ReadOnly)) {
            AnswerError(x, 404, QStringLiteral("no such file: %1").arg(path));
            return true;
        }
        Answer(x, 200, file.readAll(), f.type, {{"Content-Security-Policy", kPagePolicy}});
        return true;
    }
    return false;
}

}  // namespace talvo

#include "moc_RemoteRoutes.cpp"
