// Reading a whole file for a test's checks.
#ifndef VELLANTO_TESTS_READ_FILE_H
#define VELLANTO_TESTS_READ_FILE_H

#include <string>

// Every byte of the file, as it is on disk; empty when it cannot be read.
std::string readFile(const std::string &path);

#endif
