#pragma once

// The peak resident memory of a piece of work, from the kernel's own figures:
// the peak is reset, the freed heap handed back first, and the growth over
// the memory resident before the work is the figure. Shared by the benchmarks
// and the tests that bound a piece of work's memory.

#include <malloc.h>

#include <fstream>
#include <string>

namespace PeakMemory {

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when unknown.
inline long long StatusBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size())) * 1024;
    return 0;
}

// Measures `work` once: the peak resident memory it added, in megabytes.
template <typename TWork> double PeakGrowthMB(TWork&& work)
{
    malloc_trim(0);
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5"; // resets the peak to the memory resident now
    }
    const long long before = StatusBytes("VmRSS");
    work();
    const long long peak = StatusBytes("VmHWM");
    return peak > before ? static_cast<double>(peak - before) / (1024.0 * 1024.0) : 0.0;
}

} // namespace PeakMemory
