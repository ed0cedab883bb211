/*
 * Supplies the default takeReceived, which drains whatever the line's device holds, and one
 * wake-up tally shared by every line in the process.
 */
#include "link/LineTransport.h"

#include <atomic>

#include <QIODevice>

namespace talvo {

namespace {
std::atomic<long> g_wakeUps{0};
}  // namespace

QByteArray LineTransport::takeReceived()
{
    return device()->readAll();
}

long LineTransport::WakeUps()
{
    // Relaxed order suffices: the tally is only counted, and orders no other data.
    return g_wakeUps.load(std::memory_order_relaxed);
}

void LineTransport::CountWakeUp()
{
    g_wakeUps.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace talvo

#include "moc_LineTransport.cpp"
