#pragma once

#include <string>

// Where a user's portfolio lives unless told otherwise: $XDG_DATA_HOME/quillmark/portfolio, or
// ~/.local/share/quillmark/portfolio.
std::string defaultPortfolioPath();
