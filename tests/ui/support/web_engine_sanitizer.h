#pragma once

// Included by one source of each program that opens Qt WebEngine pages.
// Chromium's own code (uninstrumented, inside Qt WebEngine) frees some
// objects through a base without a virtual destructor of the right size,
// which AddressSanitizer reports as a new-delete type mismatch; that check
// is off in such a program. Everything else it checks.
extern "C" __attribute__((used)) const char* __asan_default_options();
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
