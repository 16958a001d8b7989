#include "settings.h"

Settings::Settings(const std::string &path)
    : file(path, std::ios::in | std::ios::out | std::ios::app) {
    load();
}

void Settings::load() {
    std::string line;
    for (;;) {
        std::getline(file, line);
        // A stream that failed to open, or failed to read, never reaches the
        // end of the file: stop with what has been read.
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
        if (file.eof()) {
            return;
        }
    }
}
