// The settings file: key=value; lines read into an ordered table at start-up.
// The file stays open for the life of the object and is never written; no
// part of the game reads an entry back. Only a regular file (after symlinks)
// is read, and only its first MaxBytes characters: a FIFO, a device or a huge
// file can neither block the game nor fill its memory.
#ifndef VELLANTO_SETTINGS_H
#define VELLANTO_SETTINGS_H

#include <cstddef>
#include <fstream>
#include <map>
#include <string>

class Settings {
  public:
    // How much of the file is read: 64 KiB of text. The lines up to there are
    // read as though the file ended there; the rest is ignored.
    static constexpr std::size_t MaxBytes = std::size_t{64} * 1024;

    // Opens the file, creating it empty when missing, and reads it. A file
    // that may be read but not written is opened for reading alone; a path
    // that is there but is no regular file is neither opened nor read.
    explicit Settings(const std::string &path);
    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;

    const std::map<std::string, std::string> &table() const { return entries; }

  private:
    void load();

    // Declared before entries so that the table is destroyed first and the
    // file closed after it.
    std::fstream file;
    std::map<std::string, std::string> entries;
};

#endif
