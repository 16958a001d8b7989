// libFuzzer target for the settings reader. Each input is written as a
// settings file and read with Settings; the table must be the one that a
// plain split of the same bytes at line feeds gives (of the first
// Settings::MaxBytes of them, all that is read), and the file must be left as
// it was. A difference is printed and ends the run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "read_file.h"
#include "settings.h"

namespace {

using Table = std::map<std::string, std::string>;

// One line by the rules: a line starting with '#' is a comment; otherwise the
// key runs to the first '=' (the whole line when there is none), and the value
// is what follows that '=' (again the whole line when there is none), cut
// before the last ';' found inside it.
void addLine(Table &table, const std::string &line) {
    if (!line.empty() && line.front() == '#') {
        return;
    }
    const std::string::size_type eq = line.find('=');
    const std::string key = eq == std::string::npos ? line : line.substr(0, eq);
    std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
    const std::string::size_type semi = value.rfind(';');
    if (semi != std::string::npos) {
        value.erase(semi);
    }
    table[key] = value;
}

// Lines end at a line feed, which belongs to no line; whatever follows the
// last line feed is one more line, even when nothing does.
Table expectedTable(const std::string &bytes) {
    Table table;
    std::string::size_type begin = 0;
    for (;;) {
        const std::string::size_type lf = bytes.find('\n', begin);
        if (lf == std::string::npos) {
            addLine(table, bytes.substr(begin));
            return table;
        }
        addLine(table, bytes.substr(begin, lf - begin));
        begin = lf + 1;
    }
}

std::string printable(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

void printTable(const char *what, const Table &table) {
    std::fprintf(stderr, "%s (%zu entries):\n", what, table.size());
    for (const auto &entry : table) {
        std::fprintf(stderr, "  \"%s\" = \"%s\"\n", printable(entry.first).c_str(),
                     printable(entry.second).c_str());
    }
}

// One file per process in the working directory, so that fuzzing processes
// side by side do not share one.
const std::string &filePath() {
    static const std::string path = "settings-fuzz-" + std::to_string(getpid()) + ".cfg";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    {
        std::ofstream out(filePath(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", filePath().c_str());
            std::abort();
        }
    }
    Table read;
    {
        Settings settings(filePath());
        read = settings.table();
    }
    const Table expected = expectedTable(bytes.substr(0, Settings::MaxBytes));
    if (read != expected) {
        std::fprintf(stderr, "settings table differs for the file \"%s\"\n",
                     printable(bytes).c_str());
        printTable("read", read);
        printTable("expected", expected);
        std::abort();
    }
    if (readFile(filePath()) != bytes) {
        std::fprintf(stderr, "reading changed the file \"%s\"\n", printable(bytes).c_str());
        std::abort();
    }
    std::remove(filePath().c_str());
    return 0;
}
