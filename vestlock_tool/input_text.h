#pragma once

#include <string>

// Reads a whole file; false with the reason in words ("No such file or directory") on failure.
bool readWholeFile(const std::string &path, std::string &text, std::string &error);

// Reads fd to its end.
bool readToEnd(int fd, std::string &text, std::string &error);
