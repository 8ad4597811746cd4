// The stream line reader for the fallback instruction set.
#include <simdjson.h>

#include <type_traits>

static_assert(std::is_same_v<simdjson::builtin::implementation, simdjson::fallback::implementation>);

#define SKELVOR_STREAM_KERNEL_NS stream_kernel_fallback
#define SKELVOR_STREAM_KERNEL_NAME "fallback"
#define SKELVOR_STREAM_KERNEL_VAR StreamKernelFallback
#include "stream_kernel.inc"
