#pragma once

#include <QByteArray>

// What the embedded browser needs before it starts in this process.

// Chromium refuses to run its sandbox as root: when the program runs as root
// this adds "--no-sandbox" to QTWEBENGINE_CHROMIUM_FLAGS (once, before the
// first browser starts) and logs that it did. Does nothing otherwise.
void PrepareWebEngineStart();

inline constexpr const char* ChromiumFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";
inline constexpr const char* NoSandboxFlag = "--no-sandbox";
inline constexpr const char* NoSandboxLogText
    = "Running as root: the login browser runs without its sandbox (--no-sandbox).";

// `flags` with "--no-sandbox" added unless it holds it already.
QByteArray ChromiumFlagsWithoutSandbox(const QByteArray& flags);
