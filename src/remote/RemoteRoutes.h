#pragma once
// The room remote's HTTP routes: the page's own files by their exact paths and the JSON API
// over RemoteControl. A request comes here only once the server let it in (its credential,
// its origin); what it asks for is checked here and refused with a 4xx before anything is
// sent.

#include <QObject>
#include <QString>

#include "remote/RemoteExchange.h"

namespace talvo {

class RemoteControl;

class RemoteRoutes : public QObject {
    Q_OBJECT
public:
    RemoteRoutes(RemoteControl &control, QObject *parent);

    void Route(const ExchangePtr &x);

private:
    bool serveStatic(const ExchangePtr &x, const QString &path);

    RemoteControl &control_;
};

}  // namespace talvo
