#pragma once

#include <QPalette>
#include <QString>
#include <QStringList>

class ISettingsStore;

// The look of the program: the system style ("Windows", Qt's own style and
// palette) or one of the style files in the folder "Styles" beside the
// program. A style file is UTF-8 text (see Styles/README.txt):
//
//   [Style]        Name=<style name>, optional Base=<QStyleFactory key>
//   [Palette]      Role=#RRGGBB or Group.Role=#RRGGBB (QPalette's names)
//   [StyleSheet]   a Qt style sheet up to the end of the file
//
// Lines starting with "#" or ";" outside the style sheet are comments.

inline constexpr char SystemStyleName[] = "Windows";

// A style file read into memory.
struct TStyleFile {
    QString Name;
    QString Base;
    QPalette Palette;
    QString StyleSheet;
};

// Reads a style file. False, with the reason in `error`, when the file cannot
// be read or is not a valid style: no name, a line outside the sections, an
// unknown colour group or role, a colour not of the form #RRGGBB, or a base
// style Qt does not have.
bool ReadStyleFile(const QString& fileName, TStyleFile& style, QString& error);

// "Styles" beside the program.
QString StylesFolder();

// Enters every valid "*.vsf" file of `folder` under the name it declares (the
// first file of a name wins; files in name order), then the system style. An
// invalid file, or one declaring the system style's name, is skipped with a
// warning.
void BuildStyleTable(const QString& folder = StylesFolder());
// The table's style names, sorted.
void GetStyleNames(QStringList& names);
// True when `name` is in the table and its file still exists, is valid and
// is now loaded (ready to be applied); the system style has no file: false.
bool LoadStyleByName(const QString& name);
// Makes a style the application's style: the system style, or one loaded by
// LoadStyleByName. False (nothing changed) for a style not loaded.
bool SetActiveStyle(const QString& name);
// The name of the style the application shows.
QString ActiveStyleName();

// The saved choice ("Settings"/"Style" of the common settings; "Windows" when
// absent), from the program's settings file when no store is given.
QString ReadSavedStyleName(const ISettingsStore* store = nullptr);
// Saves the choice and makes it the current style name.
void SaveStyleName(const QString& name, ISettingsStore* store = nullptr);
QString GetCurrentStyleName();

// Whether the active style's name contains "(hybrid)".
bool IsHybridStyleName();

// Start-up of the look, once the QApplication exists and before any window:
// installs the palette-based theme probes (dark, hybrid, system colours),
// builds the style table, applies the saved style when it loads (any failure
// leaves the system style), and sets the signal colours for the result.
void InitVisualStyles(const ISettingsStore* store = nullptr, const QString& folder = StylesFolder());
