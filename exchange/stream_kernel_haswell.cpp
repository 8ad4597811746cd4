// The stream line reader for the haswell instruction set.
#if defined(__x86_64__)
#include <simdjson.h>

#include <type_traits>

static_assert(std::is_same_v<simdjson::builtin::implementation, simdjson::haswell::implementation>);

#define SKELVOR_STREAM_KERNEL_NS stream_kernel_haswell
#define SKELVOR_STREAM_KERNEL_NAME "haswell"
#define SKELVOR_STREAM_KERNEL_VAR StreamKernelHaswell
#include "stream_kernel.inc"
#endif
