#pragma once

// The C library gives each thread that allocates an arena of its own (up to
// eight a core) and keeps what a thread frees in its arena for it, and it
// raises the size from which blocks are mapped apart to the largest block
// freed so far. With a dozen stream threads and images of megabytes that
// holds tens of megabytes no one uses. Called once at the start of the
// program: the threads share a few arenas, and large blocks are always
// mapped apart, so they go back to the system when freed.
void BoundAllocatorArenas();
