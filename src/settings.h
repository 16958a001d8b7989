// The settings file: key=value; lines read into an ordered table at start-up.
// The file stays open for the life of the object and is never written; no
// part of the game reads an entry back.
#ifndef VELLANTO_SETTINGS_H
#define VELLANTO_SETTINGS_H

#include <fstream>
#include <map>
#include <string>

class Settings {
  public:
    // Opens the file, creating it empty when missing, and reads it whole.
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
