// The stream line reader for the westmere instruction set.
#if defined(__x86_64__)
#include <simdjson.h>

#include <type_traits>

static_assert(std::is_same_v<simdjson::builtin::implementation, simdjson::westmere::implementation>);

#define SKELVOR_STREAM_KERNEL_NS stream_kernel_westmere
#define SKELVOR_STREAM_KERNEL_NAME "westmere"
#define SKELVOR_STREAM_KERNEL_VAR StreamKernelWestmere
#include "stream_kernel.inc"
#endif
