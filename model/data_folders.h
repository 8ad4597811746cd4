#pragma once

#include <QString>

// The per-user data folder and small file-system helpers.

// The user's data folder of the program: the generic data location followed
// by "Ostrala Software/Skelvor/" (ending with "/"); created with its parents
// when `create` is set, the folder itself for the owner alone (0700). Empty
// when the system has no data location.
QString GetUserDataFolder(bool create);
// Creates the user's data folder when missing and narrows it, everything in
// it and the maker's folder above it to the owner alone (see
// MakeFolderTreePrivate), so that what older runs made open to others is
// closed. False when the folder cannot be had or some rights not changed.
bool MakeUserDataFolderPrivate();

// "Logs" in the user's data folder (the data folder is created; "Logs" is
// not).
QString GetLogsFolder();

// Creates the folder and any missing parents, each one it makes for the
// owner alone (0700). True for an empty or blank path and for a folder that
// exists already; false when it cannot be made.
bool CreateFolderPath(const QString& path);

// Takes the group's and others' rights from the folder (not what it holds).
// False when it is no folder or its rights cannot be changed.
bool MakeFolderPrivate(const QString& folder);
// Takes the group's and others' rights from the folder, every folder below
// it (0700) and every file in them (0600 where the owner could read and
// write). Links are neither followed nor changed. False when something
// could not be narrowed; the rest is narrowed all the same.
bool MakeFolderTreePrivate(const QString& folder);

// Whether the path names an existing folder.
bool FolderExists(const QString& path);

// The value of an environment variable; empty when missing or empty.
QString GetEnvVar(const QString& name);
