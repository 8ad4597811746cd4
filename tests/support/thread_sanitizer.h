#pragma once

// Defined in a build under ThreadSanitizer: GCC says so with a macro, Clang
// through __has_feature. A test that starts a program skips itself there:
// starting one shares the address space with the child until it runs the
// program, which leaves ThreadSanitizer's view of the locks wrong for the
// rest of the run.
#if defined(__SANITIZE_THREAD__)
#define SKELVOR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SKELVOR_THREAD_SANITIZER 1
#endif
#endif
