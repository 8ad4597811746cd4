// The answer reader for processors with AVX-512 (Ice Lake and later).
// This file alone is built for those instructions (exchange/CMakeLists.txt);
// the reader runs it only where simdjson has found them.
#include <exchange/api_book_read.h>

#include <simdjson.h>

#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>

static_assert(std::is_same_v<simdjson::builtin::implementation, simdjson::icelake::implementation>);

#define BOOK_KERNEL BookKernelIcelake
#include "api_book_kernel.inc"
