#pragma once

// Included by the one source of each widget program that holds its main().
// With no sound server to answer, PulseAudio keeps the context of its failed
// connection (made once by Qt Multimedia) for the life of the process: not
// ours to free, and no leak of ours, under LeakSanitizer. The same holds for
// what Chromium (the web login's browser), fontconfig and udev keep until
// the process ends. On an X server Qt's platform asks the session bus for
// the desktop's settings; libdbus keeps that connection's buffers likewise.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libpulse.so\n"
           "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n"
           "leak:libudev.so\n"
           "leak:libdbus-1.so\n";
}
