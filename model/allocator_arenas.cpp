#include "allocator_arenas.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr int kArenas = 4;
constexpr int kMappedApartBytes = 1 << 20;

} // namespace

void BoundAllocatorArenas()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, kArenas);
    // A fixed threshold also stops the library from raising it.
    mallopt(M_MMAP_THRESHOLD, kMappedApartBytes);
#endif
}
