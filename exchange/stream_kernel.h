#pragma once

#include <cstddef>
#include <string_view>

struct TStreamLine;
class TStreamChangeSink;

// The stream line reader, built once per instruction set (simdjson's
// On-Demand front end takes its kernel from the compiler's flags). The one
// the processor can run is picked at first use.
struct TStreamKernel {
    const char* Name;
    void* (*Create)();
    void (*Destroy)(void* state);
    // False when the line is not a JSON object; raises EStreamFormatError for
    // a value of the wrong kind. The "mc"/"oc" items go to `sink` when there
    // is one and the message carries data. `padded`: StreamLinePadding zero
    // bytes follow the line, which is then read where it is.
    bool (*Parse)(void* state, std::string_view line, bool padded, TStreamLine& fields, TStreamChangeSink* sink);
    // About how many bytes the reader keeps between lines.
    std::size_t (*HeldBytes)(const void* state);
};

extern const TStreamKernel StreamKernelFallback;
#if defined(__x86_64__)
extern const TStreamKernel StreamKernelWestmere;
extern const TStreamKernel StreamKernelHaswell;
extern const TStreamKernel StreamKernelIcelake;
#endif

const TStreamKernel& SelectedStreamKernel();
