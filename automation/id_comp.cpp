/*
 * Gives each component a process-wide Id drawn from one atomic counter.
 */
#include <automation/id_comp.h>

namespace {

std::atomic<qint32> IdCounter{0};

} // namespace

TIdComp::TIdComp()
    : FId(NewId())
{
}

qint32 TIdComp::NewId()
{
    return IdCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}
