/*
 * Keeps one process-wide flag in an atomic, off at start, needing no lock.
 */
#include <exchange/simulation_mode.h>

#include <atomic>

namespace {

std::atomic<bool> GlobalSimulationMode{false};

} // namespace

bool GetGlobalSimulationMode()
{
    return GlobalSimulationMode.load();
}

void SetGlobalSimulationMode(bool value)
{
    GlobalSimulationMode.store(value);
}
