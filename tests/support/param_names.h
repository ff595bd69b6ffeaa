#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// A parameterised test's name from the text its case feeds in, in the only characters GoogleTest
// allows (letters, digits, '_'): runs of letters and digits stay, every other character is spelled
// out, and the case's position goes first to keep cases with equal texts apart.
// "$FF" at position 3 gives "3_Dollar_FF", " -1" gives "3_Blank_Minus_1", "" gives "3_Empty".
inline std::string readableParamName(size_t index, std::string_view text)
{
    std::string name = std::to_string(index);
    if (text.empty())
        return name + "_Empty";
    bool inRun = false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) {
            if (!inRun)
                name += '_';
            name += c;
            inRun = true;
            continue;
        }
        inRun = false;
        switch (c) {
        case ' ':
            name += "_Blank";
            break;
        case '\t':
            name += "_Tab";
            break;
        case '$':
            name += "_Dollar";
            break;
        case '+':
            name += "_Plus";
            break;
        case '-':
            name += "_Minus";
            break;
        case '/':
            name += "_Slash";
            break;
        case '.':
            name += "_Dot";
            break;
        case ':':
            name += "_Colon";
            break;
        default: {
            char hex[8];
            std::snprintf(hex, sizeof hex, "_x%02X", u);
            name += hex;
        }
        }
    }
    return name;
}
