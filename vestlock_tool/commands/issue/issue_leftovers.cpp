/*
 * Finds and deletes the draft files of issuing processes that no longer run. A draft is named "."
 * + name + "." + PID-RANDOM + ".issuing". The library's temporary save of a draft wraps that name
 * again, as "." + draft + "." + 16 hex digits + ".tmp". issuingDraftOwner extracts the PID from
 * either form, and running probes it with kill. removeIssuingLeftovers lists a folder and then
 * unlinks each draft whose owner is gone.
 */
#include "issue_leftovers.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::string_view draftSuffix = ".issuing";
constexpr std::size_t randomDigits = 16;

bool isHex(std::string_view text)
{
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

long draftOwner(std::string_view name)
{
    // A name that is not a draft gives 0, which callers read as "no owner".
    if (name.size() < 2 || name[0] != '.' || !name.ends_with(draftSuffix))
        return 0;
    name.remove_suffix(draftSuffix.size());
    const auto dot = name.rfind('.');
    if (dot == 0 || dot == std::string_view::npos)
        return 0;
    const std::string_view token = name.substr(dot + 1); // PID-RANDOM
    const auto dash = token.find('-');
    // The PID must be 1 to 10 decimal digits, and RANDOM must be exactly 16 lowercase hex digits.
    // For example, ".lic.1234-0123456789abcdef.issuing" gives 1234.
    if (dash == std::string_view::npos || dash == 0 || dash > 10 || token.size() - dash - 1 != randomDigits ||
        !isHex(token.substr(dash + 1)) ||
        token.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    return std::stol(std::string(token.substr(0, dash)));
}

bool running(long pid)
{
    // Signal 0 only probes. EPERM means the process exists but belongs to another user, so it
    // still counts as running.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

long issuingDraftOwner(std::string_view name)
{
    if (const long owner = draftOwner(name))
        return owner;
    // The library saves a file through "." + its name + "." + 16 hex digits + ".tmp".
    constexpr std::string_view tempSuffix = ".tmp";
    // The draft name itself begins with ".", so its temporary save begins with "..".
    if (!name.starts_with("..") || !name.ends_with(tempSuffix) ||
        name.size() < 2 + 1 + randomDigits + tempSuffix.size())
        return 0;
    // Strips the leading dot, then ".", the 16 digits and ".tmp", leaving the draft name to check.
    const std::string_view inner = name.substr(1, name.size() - 1 - tempSuffix.size() - randomDigits - 1);
    const std::string_view random = name.substr(name.size() - tempSuffix.size() - randomDigits, randomDigits);
    if (name[name.size() - tempSuffix.size() - randomDigits - 1] != '.' || !isHex(random))
        return 0;
    return draftOwner(inner);
}

std::vector<std::string> removeIssuingLeftovers(const std::string &folder)
{
    std::vector<std::string> removed;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return removed;
    DIR *entries = fdopendir(fd);
    if (!entries) {
        close(fd);
        return removed;
    }
    // Removed only after the listing, which a removal while it runs could make skip a name.
    std::vector<std::string> orphans;
    while (const dirent *entry = readdir(entries)) {
        const long owner = issuingDraftOwner(entry->d_name);
        // Owner 0 means the name is not a draft, and such names are never removed.
        if (owner > 0 && !running(owner))
            orphans.emplace_back(entry->d_name);
    }
    for (const std::string &name : orphans)
        if (unlinkat(dirfd(entries), name.c_str(), 0) == 0)
            removed.push_back(name);
    closedir(entries);
    return removed;
}
