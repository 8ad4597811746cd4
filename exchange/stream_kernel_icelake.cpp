// The stream line reader for the icelake instruction set.
#if defined(__x86_64__)
#include <simdjson.h>

#include <type_traits>

static_assert(std::is_same_v<simdjson::builtin::implementation, simdjson::icelake::implementation>);

#define SKELVOR_STREAM_KERNEL_NS stream_kernel_icelake
#define SKELVOR_STREAM_KERNEL_NAME "icelake"
#define SKELVOR_STREAM_KERNEL_VAR StreamKernelIcelake
#include "stream_kernel.inc"
#endif
