#include "settings.h"

#include <filesystem>
#include <system_error>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace {

enum class PathKind { Missing, Regular, Other };

// What is at the path, after symlinks.
PathKind kindOf(const std::string &path) {
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::status(path, error).type();
#ifdef _WIN32
    // Wine reports a FIFO or a device as missing, and yet opens it: a path
    // that opens for its attributes alone (which returns at once even for a
    // FIFO) is there, and is no regular file.
    if (type == std::filesystem::file_type::not_found) {
        const HANDLE handle =
            CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
            return PathKind::Other;
        }
    }
#endif
    if (type == std::filesystem::file_type::not_found) {
        return PathKind::Missing;
    }
    return type == std::filesystem::file_type::regular ? PathKind::Regular : PathKind::Other;
}

// Reads one line as std::getline does, taking at most `left` characters from
// the stream, the line feed included. Returns false when the stream ended, or
// failed, or the characters ran out: no line follows then.
bool readLine(std::istream &in, std::string &line, std::size_t &left) {
    line.clear();
    for (; left > 0; --left) {
        const std::istream::int_type c = in.get();
        if (c == std::istream::traits_type::eof()) {
            return false;
        }
        if (c == '\n') {
            --left;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    return false;
}

}  // namespace

Settings::Settings(const std::string &path) {
    // Opening a FIFO or a device for reading and writing succeeds, and the
    // read then waits for a writer or never ends: only a regular file, or a
    // missing one, which the open creates, is opened at all.
    const PathKind kind = kindOf(path);
    if (kind == PathKind::Other) {
        return;
    }
    file.open(path, std::ios::in | std::ios::out | std::ios::app);
    // A file the player may not write (its mode, its owner, a read-only
    // mount) is still read.
    if (!file.is_open() && kind == PathKind::Regular) {
        file.clear();
        file.open(path, std::ios::in);
    }
    if (file.is_open()) {
        load();
    }
}

void Settings::load() {
    std::string line;
    std::size_t left = MaxBytes;
    for (;;) {
        const bool more = readLine(file, line, left);
        // A read that failed before the end of the file ends loading with
        // what has been read.
        if (file.bad() || (file.fail() && !file.eof())) {
            return;
        }
        // A read that meets the end at once leaves an empty line, which is
        // stored like any other.
        if (line.empty() || line[0] != '#') {
            const std::string::size_type eq = line.find('=');
            const std::string::size_type semi = line.rfind(';');
            const std::string::size_type start = eq == std::string::npos ? 0 : eq + 1;
            const std::string::size_type end =
                semi != std::string::npos && semi >= start ? semi : line.size();
            entries[eq == std::string::npos ? line : line.substr(0, eq)] =
                line.substr(start, end - start);
        }
        if (!more) {
            return;
        }
    }
}
