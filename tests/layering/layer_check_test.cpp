/*
 * Runs the layer check on scratch trees with the project's real layer table, and the table parser
 * on small tables given as text. The fixture creates a project root with fake Qt headers; a test
 * writes source files into it and compares the violations that Check returns with the expected
 * ones. Because the real table is loaded, a change to cmake/layers.txt can change what these tests
 * should expect.
 */
#include "layer_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A scratch project tree with the real layer table and a small stand-in for
// Qt's header folder, removed at the end of the test.
class LayerCheck : public ::testing::Test {
protected:
    // The random suffix keeps test processes that share a temporary folder out of each other's
    // trees.
    LayerCheck()
        : Root(fs::path(::testing::TempDir())
               / ("layers-" + std::to_string(std::random_device{}())))
        , QtHeaders(Root / "qt-headers")
        , Table(TLayerTable::Load(fs::path(SKELVOR_SOURCE_DIR) / "cmake/layers.txt"))
    {
        // The checker only asks whether these files exist, so they stay empty. "QtCore/QtCore" is
        // what lets a bare <QtCore> be found.
        for (const char* header : {"QtCore/QString", "QtCore/QtCore", "QtGui/QColor",
                                   "QtWidgets/QWidget", "QtWidgets/QtWidgets",
                                   "QtMultimedia/QSoundEffect"})
            Write("qt-headers/" + std::string(header), "");
    }
    ~LayerCheck() override { fs::remove_all(Root); }

    // Replaces an existing file. The temporary stream is closed at the end of its statement, so
    // the text is on disk before a check reads it.
    void Write(const std::string& relative, const std::string& text)
    {
        fs::create_directories((Root / relative).parent_path());
        std::ofstream(Root / relative) << text;
    }

    std::vector<TLayerViolation> Check() const { return CheckLayers(Root, Table, QtHeaders); }

    // Must stay declared before QtHeaders, whose initialiser uses it.
    fs::path Root;
    fs::path QtHeaders;
    TLayerTable Table;
};

// Include carries its own quotes or angle brackets, because the checker resolves the two forms
// differently.
struct TIncludeCase {
    const char* File;
    const char* Include;
    bool Allowed;
};

TEST_F(LayerCheck, IncludesAreCheckedAgainstTheTable)
{
    const TIncludeCase cases[] = {
        {"model/probe.cpp", "<market/read_only_market.h>", false},
        {"model/probe.cpp", "<exchange/exchange_api.h>", false},
        {"model/probe.cpp", "<QWidget>", false},
        {"model/topic/probe.cpp", "<QtWidgets/QWidget>", false},
        {"market/probe.h", "<QColor>", false},
        {"automation/probe.cpp", "<QtGui/QColor>", false},
        {"automation/probe.cpp", "<ui/controls/grid.h>", false},
        {"model/probe.cpp", "<tests/support/test_support.h>", false},
        {"app/probe.cpp", "<tests/support/test_support.h>", false},
        {"tools/probe.cpp", "<tests/exchange_double/exchange_double.h>", true},
        {"bench/probe_bench.cpp", "\"../tests/exchange/exchange_api_fixture.h\"", false},
        {"market/probe.cpp", "\"../model/clock.h\"", false},
        {"ui/controls/probe.cpp", "<exchange/exchange_api.h>", false},
        {"ui/controls/probe.cpp", "<ui/login/login_dialog.h>", false},
        {"ui/login/probe.cpp", "<market/read_only_market.h>", false},
        {"ui/automation/probe.cpp", "<ui/charts/chart.h>", false},
        {"ui/charts/probe.cpp", "<ui/trading/ladder.h>", false},
        {"model/probe.cpp", "<model/clock.h>", true},
        {"model/probe.cpp", "<QString>", true},
        {"model/probe.cpp", "<QtCore>", true},
        {"model/probe.cpp", "<vector>", true},
        {"exchange/stream/probe.cpp", "<model/clock.h>", true},
        {"exchange/stream/probe.cpp", "<exchange/exchange_api.h>", true},
        {"automation/probe.cpp", "<market/read_only_market.h>", true},
        {"ui/controls/probe.cpp", "<QWidget>", true},
        {"ui/controls/probe.cpp", "<QSoundEffect>", true},
        {"ui/login/probe.cpp", "<QtWidgets>", true},
        {"ui/automation/probe.cpp", "<exchange/exchange_api.h>", true},
        {"ui/trading/probe.cpp", "<automation/rule.h>", true},
        {"ui/trading/probe.cpp", "<ui/login/login_dialog.h>", true},
        {"ui/marketview/probe.cpp", "<ui/trading/ladder.h>", true},
        {"app/probe.cpp", "<ui/marketview/market_view.h>", true},
        {"tests/model/probe_test.cpp", "<QWidget>", true},
        {"tests/market/probe_test.cpp", "<tests/exchange/raises_fixture.h>", true},
        {"bench/probe_bench.cpp", "<tests/exchange/exchange_api_fixture.h>", true},
    };
    for (const TIncludeCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " includes " + c.Include);
        // The probe of the previous case has to go, or its violation would be counted again here.
        // The fake Qt headers stay.
        fs::remove_all(Root / "model");
        for (const char* top : {"exchange", "market", "automation", "ui", "app", "tools", "tests",
                                "bench"})
            fs::remove_all(Root / top);
        // Two lines precede the include, hence the expected line number 3.
        Write(c.File, "// probe\n\n#include " + std::string(c.Include) + "\n");
        const auto violations = Check();
        if (c.Allowed) {
            // The message is evaluated only when the expectation fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(violations.empty()) << violations.front().Message;
        } else {
            // An assertion and not an expectation, because front() below needs an element.
            ASSERT_EQ(violations.size(), 1u);
            EXPECT_EQ(violations.front().File, c.File);
            EXPECT_EQ(violations.front().Line, 3);
        }
    }
}

TEST_F(LayerCheck, AnIncludeBesideTheFileBelongsToItsFolder)
{
    Write("model/topic/probe.h", "#pragma once\n");
    // The first include exists beside probe.cpp and so resolves to the file's own folder. The
    // second does not exist there and is looked up as a path from the root.
    Write("model/topic/probe.cpp", "#include \"probe.h\"\n#include \"topic/probe.h\"\n");
    Write("tests/model/probe_fixture.cpp", "#include \"probe_fixture.h\"\n");
    Write("tests/model/probe_fixture.h", "#pragma once\n");
    EXPECT_TRUE(Check().empty());
}

TEST_F(LayerCheck, AFolderOutsideTheTableIsReported)
{
    // The walk reaches this file because "ui" is the top of other folders in the table. The report
    // depends on the table having no line for plain "ui", which would take the file in.
    Write("ui/unknown/probe.cpp", "int x;\n");
    const auto violations = Check();
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations.front().File, "ui/unknown/probe.cpp");
}

TEST_F(LayerCheck, BuildFoldersBesideTheSourcesAreNotRead)
{
    // Reading this file would give a report in any case, for its unlisted folder or for the
    // include with "..", so an empty result shows that it was not read.
    Write("build/market/moc_probe.cpp", "#include <QWidget>\n#include \"../../market/x.h\"\n");
    EXPECT_TRUE(Check().empty());
}

TEST_F(LayerCheck, TheCommandNamesFileAndLineAndFails)
{
    Write("model/probe.cpp", "#include <model/clock.h>\n#include <market/read_only_market.h>\n");
    std::ostringstream out;
    const int code = RunLayerCheck({"--root", Root.string(), "--table",
                                    (fs::path(SKELVOR_SOURCE_DIR) / "cmake/layers.txt").string(),
                                    "--qt-headers", QtHeaders.string()},
                                   out);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.str().find("model/probe.cpp:2: model may not include "
                             "<market/read_only_market.h> (market)"),
              std::string::npos)
        << out.str();

    // With its only source gone the tree passes. This run also leaves out --qt-headers, which
    // covers the command without its optional argument.
    fs::remove(Root / "model/probe.cpp");
    std::ostringstream passed;
    EXPECT_EQ(RunLayerCheck({"--root", Root.string(), "--table",
                             (fs::path(SKELVOR_SOURCE_DIR) / "cmake/layers.txt").string()},
                            passed),
              0)
        << passed.str();
}

TEST(LayerTable, FoldersReachWhatTheFoldersTheyNameMayUse)
{
    // top names only middle, yet gets base and QtGui through it; all gets every folder above it
    // through the star.
    std::istringstream text("# comment\nbase\nmiddle base QtGui  # why\ntop middle\nall *\n");
    const TLayerTable table = TLayerTable::Parse(text);
    EXPECT_TRUE(table.MayUse("top", "base"));
    EXPECT_TRUE(table.MayUse("top", "QtGui"));
    EXPECT_FALSE(table.MayUse("middle", "top"));
    EXPECT_FALSE(table.MayUse("base", "QtGui"));
    EXPECT_TRUE(table.MayUse("all", "top"));
    EXPECT_EQ(table.UsesText("top"), "base, middle, QtGui");
    EXPECT_EQ(table.FolderOf("top/x/y.h"), "top");
    EXPECT_EQ(table.FolderOf("topx/y.h"), "");
}

TEST(LayerTable, ATableNamingAFolderBelowIsRefused)
{
    // In turn: a folder used before its own line, a folder listed twice, and "*x", which is not
    // the star and so counts as an unknown folder.
    for (const char* text : {"base middle\nmiddle\n", "base\nbase\n", "base *x\n"}) {
        std::istringstream in(text);
        EXPECT_THROW(TLayerTable::Parse(in), std::runtime_error) << text;
    }
}

} // namespace
