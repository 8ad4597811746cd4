/*
 * Picks one reader from a table of instruction-set builds and wraps it in a parser object.
 * Construction fixes the reader and creates its state, each parse call passes that same state
 * through the reader's function pointers, and destruction hands it back. The parse entry points
 * differ only in whether they promise zero bytes after the line.
 */
#include "stream_line.h"

#include <exchange/stream_changes.h>
#include <exchange/stream_kernel.h>

#include <simdjson.h>

#include <cstring>

namespace {

// simdjson's own processor check decides: a reader runs only where its
// instructions exist.
bool RunsHere(const char* name)
{
    // The lookup gives null for a name this simdjson build does not carry, hence the test before
    // the call.
    const simdjson::implementation* implementation = simdjson::get_available_implementations()[name];
    return implementation && implementation->supported_by_runtime_system();
}

// Best first.
const TStreamKernel* const Kernels[] = {
#if defined(__x86_64__)
    &StreamKernelIcelake,
    &StreamKernelHaswell,
    &StreamKernelWestmere,
#endif
    &StreamKernelFallback,
};

const TStreamKernel& PickKernel()
{
    for (const TStreamKernel* kernel : Kernels)
        if (RunsHere(kernel->Name))
            return *kernel;
    // Reached only when simdjson reports none of the table's readers as runnable, the fallback
    // included.
    return StreamKernelFallback;
}

const TStreamKernel& NamedKernel(const char* name)
{
    for (const TStreamKernel* kernel : Kernels)
        if (std::strcmp(kernel->Name, name) == 0 && RunsHere(name))
            return *kernel;
    throw Exception(QStringLiteral("No stream reader for %1 runs here.").arg(QLatin1String(name)));
}

} // namespace

const TStreamKernel& SelectedStreamKernel()
{
    // Initialised once, even with threads racing here, so later calls skip the processor check.
    static const TStreamKernel& kernel = PickKernel();
    return kernel;
}

TStreamLineParser::TStreamLineParser()
    : FKernel(SelectedStreamKernel())
    , FState(FKernel.Create())
{
}

// An unusable name raises before Create runs, so no state is left to destroy.
TStreamLineParser::TStreamLineParser(const char* kernelName)
    : FKernel(NamedKernel(kernelName))
    , FState(FKernel.Create())
{
}

bool TStreamLineParser::KernelRunsHere(const char* kernelName)
{
    for (const TStreamKernel* kernel : Kernels)
        if (std::strcmp(kernel->Name, kernelName) == 0)
            return RunsHere(kernelName);
    return false;
}

TStreamLineParser::~TStreamLineParser()
{
    FKernel.Destroy(FState);
}

bool TStreamLineParser::Parse(std::string_view line, TStreamLine& fields, TStreamChangeSink* sink)
{
    return FKernel.Parse(FState, line, false, fields, sink);
}

bool TStreamLineParser::ParsePadded(const std::string& padded, TStreamLine& fields, TStreamChangeSink* sink)
{
    // The string must already end in its padding: 164 bytes give a line of 100.
    return ParseBeforePadding(UnpaddedStreamLine(padded), fields, sink);
}

bool TStreamLineParser::ParseBeforePadding(std::string_view line, TStreamLine& fields, TStreamChangeSink* sink)
{
    return FKernel.Parse(FState, line, true, fields, sink);
}

std::string PaddedStreamLine(std::string_view line)
{
    std::string padded;
    padded.reserve(line.size() + StreamLinePadding);
    AppendPaddedStreamLine(padded, line);
    return padded;
}

// Growing `out` may move its buffer, so views of lines appended earlier do not survive this call.
void AppendPaddedStreamLine(std::string& out, std::string_view line)
{
    out.append(line);
    out.append(StreamLinePadding, '\0');
}

const char* TStreamLineParser::KernelName() const
{
    return FKernel.Name;
}

std::size_t TStreamLineParser::HeldBytes() const
{
    return FKernel.HeldBytes(FState);
}
