#include "settings.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <utility>

#include "case_table.h"
#include "read_file.h"

namespace {

using Table = std::map<std::string, std::string>;

// Keys and values cut to their first characters and their length, for tables
// whose lines are tens of kilobytes long.
std::string describe(const Table &table) {
    const auto cut = [](const std::string &text) {
        return "'" + text.substr(0, 12) + (text.size() > 12 ? "...'" : "'") + " (" +
               std::to_string(text.size()) + ")";
    };
    std::string out = "{";
    for (const auto &entry : table) {
        out += " " + cut(entry.first) + " = " + cut(entry.second) + ";";
    }
    return out + " }";
}

// The exit code a child gives for a case this machine cannot set up.
constexpr int ChildCannotSetUp = 77;

// Runs body in a child process and returns its wait status. The child gets
// ten seconds, after which SIGALRM ends it: a read that blocks fails the test
// instead of hanging it.
int inChild(const std::function<int()> &body) {
    std::cout.flush();
    std::cerr.flush();
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "no child process";
        return -1;
    }
    return status;
}

bool childCouldNotSetUp(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == ChildCannotSetUp;
}

// What a wait status says, for failure messages.
std::string ending(int status) {
    if (WIFSIGNALED(status)) {
        return WTERMSIG(status) == SIGALRM ? "blocked for ten seconds"
                                           : "killed by signal " + std::to_string(WTERMSIG(status));
    }
    return "exit code " + std::to_string(WEXITSTATUS(status));
}

// In the child: 0 when the file gives the table, else 1 with both on stderr.
int expectTable(const std::string &path, const Table &expected) {
    Settings settings(path);
    if (settings.table() == expected) {
        return 0;
    }
    std::cerr << "read " << describe(settings.table()) << ", expected " << describe(expected)
              << "\n";
    return 1;
}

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

// ---- Paths that are no regular file ----

struct KindCase {
    const char *name;
    // Puts something that is no regular file at the path.
    std::function<bool(const std::string &path)> make;
};

using SettingsKindTest = CaseTest<KindCase, SettingsTest>;

// Neither opened nor read, like a directory: a FIFO would wait for a writer,
// and a device would be read for ever or give what is not a file's content.
TEST_P(SettingsKindTest, IsNeitherReadNorWritten) {
    ASSERT_TRUE(GetParam().make(path)) << GetParam().name;
    const std::filesystem::file_type before = std::filesystem::status(path).type();
    const int status = inChild([this] { return expectTable(path, {}); });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ending(status);
    EXPECT_EQ(std::filesystem::status(path).type(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SettingsKindTest,
    ::testing::Values(KindCase{"fifo",
                               [](const std::string &p) { return mkfifo(p.c_str(), 0644) == 0; }},
                      KindCase{"symlink to a character device", [](const std::string &p) {
                                   return symlink("/dev/null", p.c_str()) == 0;
                               }}));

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

// ---- The bound on what is read ----

struct BoundCase {
    const char *name;
    std::string bytes;
    Table entries;
};

using SettingsBoundTest = CaseTest<BoundCase, SettingsTest>;

// The file is read as though it ended after its first MaxBytes characters.
TEST_P(SettingsBoundTest, ReadsUpToTheBoundOnly) {
    const Table table = load(GetParam().bytes);
    EXPECT_TRUE(table == GetParam().entries)
        << "read " << describe(table) << ", expected " << describe(GetParam().entries);
}

constexpr std::size_t Max = Settings::MaxBytes;
// "a=1;\n" and a comment line that together fill the bound exactly.
const std::string Filled = "a=1;\n#" + std::string(Max - 7, '#') + "\n";

INSTANTIATE_TEST_SUITE_P(
    Bound, SettingsBoundTest,
    ::testing::Values(
        BoundCase{"a file as long as the bound is read whole", Filled, {{"a", "1"}, {"", ""}}},
        BoundCase{"a line after the bound is ignored", Filled + "b=2;\n", {{"a", "1"}, {"", ""}}},
        BoundCase{"a line across the bound is cut at it",
                  "a=1;\nk=" + std::string(Max, 'v') + ";\nb=2;\n",
                  {{"a", "1"}, {"k", std::string(Max - 7, 'v')}}},
        BoundCase{"a file of one long line keeps the bound's worth",
                  std::string(4 * Max, '\0'),
                  {{std::string(Max, '\0'), std::string(Max, '\0')}}}));

// ---- Files the player may read but not write ----

// The file in a folder of its own under the system's temporary folder, which
// another user can reach.
class SettingsReadOnlyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vellanto-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        path = dir + "/config.cfg";
        writeAll(path, bytes);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    const std::string bytes = "speed=4;\n";
    const Table entries = {{"speed", "4"}, {"", ""}};
    std::string dir, path;
};

// Drops to the user nobody, when running as root, who ignores file modes.
bool becomeAnotherUser() {
    if (geteuid() != 0) {
        return true;
    }
    const passwd *nobody = getpwnam("nobody");
    return nobody != nullptr && setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0;
}

struct ReadOnlyCase {
    const char *name;
    mode_t mode;
    // In the child, before the file is read: takes the right to write it away.
    std::function<bool(const std::string &dir)> forbidWriting;
};

using SettingsReadOnlyCaseTest = CaseTest<ReadOnlyCase, SettingsReadOnlyTest>;

TEST_P(SettingsReadOnlyCaseTest, IsStillReadAndLeftAsItWas) {
    ASSERT_EQ(chmod(path.c_str(), GetParam().mode), 0);
    const int status = inChild([this] {
        return GetParam().forbidWriting(dir) ? expectTable(path, entries) : ChildCannotSetUp;
    });
    if (childCouldNotSetUp(status)) {
        GTEST_SKIP() << "this machine cannot take the right to write away: " << GetParam().name;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ending(status);
    EXPECT_EQ(readFile(path), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    ReadOnly, SettingsReadOnlyCaseTest,
    ::testing::Values(
        ReadOnlyCase{"mode 444", 0444, [](const std::string &) { return becomeAnotherUser(); }},
        ReadOnlyCase{"another owner", 0644,
                     [](const std::string &) { return geteuid() == 0 && becomeAnotherUser(); }},
        ReadOnlyCase{"read-only mount", 0644, [](const std::string &dir) {
                         // A mount namespace of the child's own, so that the
                         // read-only folder is seen by nobody else.
                         return unshare(CLONE_NEWNS) == 0 &&
                                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                                mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                                mount(nullptr, dir.c_str(), nullptr,
                                      MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
                     }}));

// A folder the player may not write still gets no file, and the game reads
// nothing.
TEST_F(SettingsReadOnlyTest, MissingFileInAFolderThatCannotBeWrittenIsNotCreated) {
    std::filesystem::remove(path);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    const int status = inChild([this] {
        if (!becomeAnotherUser()) {
            return ChildCannotSetUp;
        }
        return expectTable(path, {});
    });
    if (childCouldNotSetUp(status)) {
        GTEST_SKIP() << "this machine cannot run the child as another user";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ending(status);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
