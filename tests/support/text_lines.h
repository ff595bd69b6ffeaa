#pragma once

#include <sstream>
#include <string>
#include <vector>

// The lines of a text without their line ends, for comparing the tool's output line by line.
inline std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}
