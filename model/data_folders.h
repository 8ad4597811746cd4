#pragma once

#include <QString>

// The per-user data folder and small file-system helpers.

// The user's data folder of the program: the generic data location followed
// by "Ostrala Software/Skelvor/" (ending with "/"); created with its parents
// when `create` is set, the folder itself for the owner alone (0700). Empty
// when the system has no data location.
QString GetUserDataFolder(bool create);
// Creates the user's data folder when missing and narrows an existing one
// that others may read, write or enter to the owner alone. False when the
// folder cannot be had or its rights not changed.
bool MakeUserDataFolderPrivate();

// "Logs" in the user's data folder (the data folder is created; "Logs" is
// not).
QString GetLogsFolder();

// Creates the folder and any missing parents. True for an empty or blank
// path and for a folder that exists already; false when it cannot be made.
bool CreateFolderPath(const QString& path);

// Whether the path names an existing folder.
bool FolderExists(const QString& path);

// The value of an environment variable; empty when missing or empty.
QString GetEnvVar(const QString& name);
