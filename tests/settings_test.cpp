#include "settings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "case_table.h"
#include "read_file.h"

namespace {

using Table = std::map<std::string, std::string>;

void writeAll(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // One file per test, so that tests can run side by side.
        path = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char &c : path) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        path += ".cfg";
        std::remove(path.c_str());
    }
    void TearDown() override { std::remove(path.c_str()); }

    Table load(const std::string &bytes) {
        writeAll(path, bytes);
        Settings settings(path);
        return settings.table();
    }

    std::string path;
};

struct LineCase {
    LineCase(const char *line, Table entries)
        : name("'" + std::string(line) + "'"), line(line), entries(std::move(entries)) {}

    std::string name;  // the line in quotes, so that an empty one shows
    const char *line;
    Table entries;
};

using SettingsLineTest = CaseTest<LineCase, SettingsTest>;

// Each line is the whole file, without a final line feed.
TEST_P(SettingsLineTest, OneLineGivesOneEntry) {
    const LineCase &c = GetParam();
    EXPECT_EQ(load(c.line), c.entries) << "line: " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SettingsLineTest,
    ::testing::Values(LineCase{"speed=4;", {{"speed", "4"}}},
                      LineCase{"x=1;2;3", {{"x", "1;2"}}},  // up to the last ';'
                      LineCase{"name=abc", {{"name", "abc"}}},
                      LineCase{"a;b=cd", {{"a;b", "cd"}}},  // ';' before '=' is in the key
                      LineCase{"k=;", {{"k", ""}}},
                      LineCase{"k;v", {{"k;v", "k"}}},  // no '=': the value starts the line
                      LineCase{"", {{"", ""}}}, LineCase{"# note", {}},
                      LineCase{"  # note", {{"  # note", "  # note"}}},
                      LineCase{" key = value ; ", {{" key ", " value "}}},
                      LineCase{"a=b=c;", {{"a", "b=c"}}}));

TEST_F(SettingsTest, FinalLineFeedGivesAnEmptyEntry) {
    EXPECT_EQ(load("speed=4;\n"), (Table{{"speed", "4"}, {"", ""}}));
    EXPECT_EQ(load("speed=4;"), (Table{{"speed", "4"}}));
    EXPECT_EQ(load("# only a comment\n"), (Table{{"", ""}}));
}

TEST_F(SettingsTest, LaterLineWinsForTheSameKey) {
    EXPECT_EQ(load("k=1;\nother=x;\nk=2;"), (Table{{"k", "2"}, {"other", "x"}}));
}

TEST_F(SettingsTest, EmptyFileGivesTheEmptyEntry) {
    EXPECT_EQ(load(""), (Table{{"", ""}}));
}

TEST_F(SettingsTest, CarriageReturnsStayInTheLine) {
    EXPECT_EQ(load("a=1;\r\nb=2\r\n"), (Table{{"a", "1"}, {"b", "2\r"}, {"", ""}}));
}

TEST_F(SettingsTest, BytesAfterANulAreRead) {
    EXPECT_EQ(load(std::string("k=\0x;\n", 6)), (Table{{"k", std::string("\0x", 2)}, {"", ""}}));
}

TEST_F(SettingsTest, MissingFileIsCreatedEmptyAndStaysEmpty) {
    {
        Settings settings(path);
        EXPECT_EQ(settings.table(), (Table{{"", ""}}));
        std::ifstream probe(path);
        EXPECT_TRUE(probe.good()) << "the file exists while the settings are open";
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good());
    EXPECT_EQ(readFile(path), "");
}

TEST_F(SettingsTest, ExistingFileIsNotChanged) {
    const std::string bytes = "# settings\nspeed=4;\nname=abc\r\nlast";
    writeAll(path, bytes);
    { Settings settings(path); }
    EXPECT_EQ(readFile(path), bytes);
}

TEST_F(SettingsTest, UnopenableFileEndsLoadingWithNothingRead) {
    // A directory cannot be opened for writing: the stream fails at once.
    const std::string dir = path + ".d";
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    {
        Settings settings(dir);
        EXPECT_TRUE(settings.table().empty());
    }
    std::filesystem::remove(dir);
}

}  // namespace
