#include "stream_line.h"

#include <exchange/stream_changes.h>
#include <exchange/stream_kernel.h>

#include <simdjson.h>

namespace {

// simdjson's own processor check decides: a reader runs only where its
// instructions exist.
bool RunsHere(const char* name)
{
    const simdjson::implementation* implementation = simdjson::get_available_implementations()[name];
    return implementation && implementation->supported_by_runtime_system();
}

const TStreamKernel& PickKernel()
{
#if defined(__x86_64__)
    if (RunsHere("haswell"))
        return StreamKernelHaswell;
    if (RunsHere("westmere"))
        return StreamKernelWestmere;
#endif
    return StreamKernelFallback;
}

} // namespace

const TStreamKernel& SelectedStreamKernel()
{
    static const TStreamKernel& kernel = PickKernel();
    return kernel;
}

TStreamLineParser::TStreamLineParser()
    : FKernel(SelectedStreamKernel())
    , FState(FKernel.Create())
{
}

TStreamLineParser::~TStreamLineParser()
{
    FKernel.Destroy(FState);
}

bool TStreamLineParser::Parse(std::string_view line, TStreamLine& fields, TStreamChangeSink* sink)
{
    return FKernel.Parse(FState, line, fields, sink);
}

const char* TStreamLineParser::KernelName() const
{
    return FKernel.Name;
}
