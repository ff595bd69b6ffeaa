#include "portfolio/portfolio_location.h"

#include <cstdlib>

std::string defaultPortfolioPath()
{
    const char *data = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME counts only as an absolute path; a relative one is ignored, as desktop tools do.
    if (data && data[0] == '/')
        return std::string(data) + "/quillmark/portfolio";
    const char *home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share/quillmark/portfolio";
}
