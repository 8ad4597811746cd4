#pragma once

#include <filesystem>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The layer table (cmake/layers.txt): the program's folders, lowest first,
// each with the folders and Qt modules its files may include.
class TLayerTable {
public:
    // Throws std::runtime_error naming the line of a malformed table.
    static TLayerTable Parse(std::istream& in);
    static TLayerTable Load(const std::filesystem::path& file);

    // The folder of the table that holds a path relative to the project root
    // ("ui/controls/x.h" → "ui/controls"), or "" when none does.
    std::string FolderOf(std::string_view relativePath) const;
    // Whether files of `folder` may include `used` (a folder or a Qt module).
    bool MayUse(const std::string& folder, const std::string& used) const;
    // Everything `folder` may use, in table order, for messages.
    std::string UsesText(const std::string& folder) const;

    const std::vector<std::string>& Folders() const { return FFolders; }
    const std::set<std::string>& QtModules() const { return FQtModules; }

private:
    std::vector<std::string> FFolders;
    std::map<std::string, std::set<std::string>> FReach;
    std::set<std::string> FQtModules;
};

struct TLayerViolation {
    std::string File; // relative to the project root
    int Line = 0;
    std::string Message;
};

// Reads every #include of every source and header in the table's folders
// below `root` and returns those that break the table. `qtHeaders` is Qt's
// header folder (holding QtCore, QtGui, ...); empty skips the Qt modules.
std::vector<TLayerViolation> CheckLayers(const std::filesystem::path& root,
                                         const TLayerTable& table,
                                         const std::filesystem::path& qtHeaders);

// The command: --root DIR --table FILE [--qt-headers DIR]. Prints each
// violation as "file:line: message"; returns 0 when the layers hold, 1 on a
// violation and 2 on a bad command line or table.
int RunLayerCheck(const std::vector<std::string>& args, std::ostream& out);
