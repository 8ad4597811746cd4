#pragma once

#include <QString>

// The program's settings file (the one TQtSettingsStore() opens).
QString ProgramSettingsFileName();

// Creates `fileName` (and its folder, 0700) when missing, with read and write for
// its owner only, or takes every other permission off an existing file. It
// holds secrets enciphered with keys anyone can read, so no one else may read
// it. The saves keep the mode of the file they replace. Raises ESettingsError
// when the file cannot be created or its mode set.
void RestrictSettingsFile(const QString& fileName);
