/*
 * Turns a table of folders into the set of names each may include, then scans the sources in those
 * folders and collects the includes the table forbids. RunLayerCheck loads the table and passes it
 * to CheckLayers, which gathers and sorts the files and feeds them to one TChecker. The checker
 * maps an include to a table folder or Qt module and asks the table whether the pair is allowed.
 * Violations come back as data, while an unreadable or malformed table is thrown and becomes exit
 * code 2.
 */
#include "layer_check.h"

#include <algorithm>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// At least one character must follow the prefix, so a bare "Qt" is not a module name.
bool IsQtModule(const std::string& name)
{
    return name.size() > 2 && name.compare(0, 2, "Qt") == 0;
}

// Empty parts are kept, so the result has at least one element and callers may use front()
// unchecked: "" gives {""} and "a//b" gives {"a", "", "b"}.
std::vector<std::string> SplitPath(std::string_view path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

bool IsSourceFile(const fs::path& file)
{
    static const std::set<std::string> extensions{".h", ".hpp", ".cpp", ".cc", ".cxx", ".inl"};
    return extensions.count(file.extension().string()) > 0;
}

// Works on the text of the paths alone, so both must be normalised the same way. The result has
// forward slashes, which FolderOf relies on.
std::string Relative(const fs::path& file, const fs::path& root)
{
    return file.lexically_relative(root).generic_string();
}

} // namespace

// One pass is enough to make the rights transitive, because a line may name only folders above it,
// whose reach is already complete. With "base", "middle base QtGui" and "top middle", top reaches
// middle, base and QtGui.
TLayerTable TLayerTable::Parse(std::istream& in)
{
    TLayerTable table;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // Without a '#', find returns npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string folder;
        if (!(words >> folder))
            continue;
        auto fail = [&](const std::string& why) {
            throw std::runtime_error("layer table line " + std::to_string(lineNo) + ": " + why);
        };
        // Qt names and "*" have a meaning of their own after the first word, so neither can be a
        // folder. A second line for one folder is refused too.
        if (IsQtModule(folder) || folder == "*" || table.FReach.count(folder))
            fail("\"" + folder + "\" is not a new folder");
        std::set<std::string> reach;
        std::string used;
        while (words >> used) {
            // The star covers the folders listed so far and what they reach; a Qt module that none
            // of them reaches is not included.
            if (used == "*") {
                for (const std::string& above : table.FFolders) {
                    reach.insert(above);
                    reach.insert(table.FReach[above].begin(), table.FReach[above].end());
                }
            } else if (IsQtModule(used)) {
                // Qt modules need no line of their own. The ones collected in FQtModules are also
                // the only modules the checker can recognise in an include.
                reach.insert(used);
                table.FQtModules.insert(used);
            } else if (table.FReach.count(used)) {
                reach.insert(used);
                reach.insert(table.FReach[used].begin(), table.FReach[used].end());
            } else {
                fail(folder + " names \"" + used + "\", which is no folder above it");
            }
        }
        table.FFolders.push_back(folder);
        // Stored only after the whole line is read, so a line that names its own folder fails as
        // naming an unknown one.
        table.FReach[folder] = std::move(reach);
    }
    return table;
}

TLayerTable TLayerTable::Load(const fs::path& file)
{
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("cannot read the layer table " + file.string());
    return Parse(in);
}

// The longest matching folder wins: with both "ui" and "ui/controls" listed, "ui/controls/x.h"
// belongs to the second. The slash after the match keeps "topx/y.h" out of "top", and the size
// test must come first because it makes that index valid.
std::string TLayerTable::FolderOf(std::string_view relativePath) const
{
    std::string best;
    for (const std::string& folder : FFolders) {
        if (relativePath.size() > folder.size() && relativePath.substr(0, folder.size()) == folder
            && relativePath[folder.size()] == '/' && folder.size() > best.size())
            best = folder;
    }
    return best;
}

// A folder may use itself without saying so in the table. An unknown folder has no other rights
// and raises no error.
bool TLayerTable::MayUse(const std::string& folder, const std::string& used) const
{
    if (folder == used)
        return true;
    auto it = FReach.find(folder);
    return it != FReach.end() && it->second.count(used) > 0;
}

// Folders come first in table order, then Qt modules in the alphabetical order of their set.
std::string TLayerTable::UsesText(const std::string& folder) const
{
    std::string text;
    auto add = [&](const std::string& name) {
        if (MayUse(folder, name) && name != folder)
            text += (text.empty() ? "" : ", ") + name;
    };
    for (const std::string& name : FFolders)
        add(name);
    for (const std::string& name : FQtModules)
        add(name);
    return text.empty() ? std::string("only its own folder") : text;
}

namespace {

class TChecker {
public:
    // The root is normalised because CheckLayers normalises the file paths, and Relative compares
    // the two part by part.
    TChecker(const fs::path& root, const TLayerTable& table, const fs::path& qtHeaders)
        : FRoot(root.lexically_normal())
        , FTable(table)
        , FQtHeaders(qtHeaders)
    {
    }

    void CheckFile(const fs::path& file)
    {
        const std::string relative = Relative(file, FRoot);
        const std::string folder = FTable.FolderOf(relative);
        if (folder.empty()) {
            Report(relative, 0, "the folder of this file is in no line of the layer table");
            return;
        }
        // Static, so the pattern is compiled once for the whole run. It captures the opening
        // delimiter and the name. Lines are matched without preprocessing, so includes in inactive
        // #if branches count too.
        static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]*)[>"])");
        std::ifstream in(file);
        std::string line;
        int lineNo = 0;
        while (std::getline(in, line)) {
            ++lineNo;
            std::smatch match;
            if (std::regex_search(line, match, include))
                CheckInclude(file, relative, folder, lineNo, match[1] == "\"", match[2]);
        }
    }

    std::vector<TLayerViolation> Violations;

private:
    void CheckInclude(const fs::path& file, const std::string& relative, const std::string& folder,
                      int lineNo, bool quoted, const std::string& name)
    {
        const std::string shown = (quoted ? "\"" : "<") + name + (quoted ? "\"" : ">");
        const std::vector<std::string> parts = SplitPath(name);
        if (std::find(parts.begin(), parts.end(), "..") != parts.end()) {
            // A path climbing out of the folder hides which layer it reaches.
            Report(relative, lineNo,
                   "includes " + shown + " through \"..\"; name it from the project root");
            return;
        }
        std::string used;
        // A quoted name is first looked for beside the including file, as compilers do; otherwise
        // it is taken as a path from the project root.
        if (quoted && fs::exists(file.parent_path() / name))
            used = FTable.FolderOf(Relative((file.parent_path() / name).lexically_normal(), FRoot));
        else
            used = FTable.FolderOf(name);
        if (used.empty())
            used = QtModuleOf(parts);
        // A name that fits neither a folder nor a known Qt module, such as <vector>, is outside
        // the table and passes.
        if (used.empty() || FTable.MayUse(folder, used))
            return;
        Report(relative, lineNo,
               folder + " may not include " + shown + " (" + used + "); it may use "
                   + FTable.UsesText(folder));
    }

    std::string QtModuleOf(const std::vector<std::string>& parts) const
    {
        // Without a Qt header folder even "QtWidgets/QWidget" is left unjudged.
        if (FQtHeaders.empty())
            return {};
        // "QtWidgets/QWidget" names its module itself, while a bare "QWidget" must be found as a
        // file in one of the module folders.
        if (parts.size() > 1)
            return FTable.QtModules().count(parts.front()) ? parts.front() : std::string();
        for (const std::string& module : FTable.QtModules()) {
            if (fs::exists(FQtHeaders / module / parts.front()))
                return module;
        }
        return {};
    }

    void Report(const std::string& file, int line, const std::string& message)
    {
        Violations.push_back({file, line, message});
    }

    fs::path FRoot;
    // Held by reference, so the table must outlive the checker.
    const TLayerTable& FTable;
    fs::path FQtHeaders;
};

} // namespace

std::vector<TLayerViolation> CheckLayers(const fs::path& root, const TLayerTable& table,
                                         const fs::path& qtHeaders)
{
    // Only the table's top folders are walked: build folders beside them hold
    // generated sources that follow no layer.
    std::set<std::string> tops;
    // "ui/controls" and "ui/login" both give "ui", and the set makes sure it is walked once.
    for (const std::string& folder : table.Folders())
        tops.insert(SplitPath(folder).front());
    std::vector<fs::path> files;
    for (const std::string& top : tops) {
        // A listed folder that is not there is skipped; the directory iterator would throw on it.
        if (!fs::is_directory(root / top))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            if (entry.is_regular_file() && IsSourceFile(entry.path()))
                files.push_back(entry.path().lexically_normal());
        }
    }
    // Directory iteration has no defined order; sorting keeps the report the same from run to run.
    std::sort(files.begin(), files.end());
    TChecker checker(root, table, qtHeaders);
    for (const fs::path& file : files)
        checker.CheckFile(file);
    return checker.Violations;
}

int RunLayerCheck(const std::vector<std::string>& args, std::ostream& out)
{
    std::map<std::string, std::string> options;
    // Arguments are read as name and value pairs. The last value of a repeated option wins, and
    // unknown options are stored but have no effect.
    for (std::size_t i = 0; i + 1 < args.size(); i += 2)
        options[args[i]] = args[i + 1];
    if (args.size() % 2 != 0 || !options.count("--root") || !options.count("--table")) {
        out << "usage: layer_check --root DIR --table FILE [--qt-headers DIR]\n";
        return 2;
    }
    try {
        const TLayerTable table = TLayerTable::Load(options["--table"]);
        // When --qt-headers is not given, operator[] yields an empty string, which switches the Qt
        // checks off.
        const auto violations = CheckLayers(options["--root"], table, options["--qt-headers"]);
        for (const TLayerViolation& v : violations)
            out << v.File << ':' << v.Line << ": " << v.Message << '\n';
        if (!violations.empty()) {
            out << violations.size() << " include(s) break the layer table " << options["--table"]
                << '\n';
            return 1;
        }
        out << "The includes keep to the layer table.\n";
        return 0;
    } catch (const std::exception& e) {
        // File system errors from the walk end up here as well as table errors.
        out << e.what() << '\n';
        return 2;
    }
}
