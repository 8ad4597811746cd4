// The answer reader for processors with no vector instructions simdjson uses.
#include <exchange/api_book_read.h>

#include <simdjson.h>

#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>

#define BOOK_KERNEL BookKernelFallback
#include "api_book_kernel.inc"
