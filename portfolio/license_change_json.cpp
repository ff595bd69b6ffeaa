/*
 * Builds the JSON of what changed between two readings of a license, and tests whether two
 * readings differ. Field texts are compared position by position, and computer IDs as multisets.
 */
#include "portfolio/license_change_json.h"

#include "license_model/field_names.h"
#include "license_model/json_writer.h"

#include <algorithm>

namespace {

// The IDs of from that to lacks, each as often as it occurs more often in from.
std::vector<int32_t> idsLeft(std::vector<int32_t> from, std::vector<int32_t> to)
{
    // set_difference on sorted copies counts duplicates: from {3,1,3} and to {3} sort to {1,3,3}
    // and {3}, leaving {1,3}.
    std::sort(from.begin(), from.end());
    std::sort(to.begin(), to.end());
    std::vector<int32_t> left;
    std::set_difference(from.begin(), from.end(), to.begin(), to.end(), std::back_inserter(left));
    return left;
}

} // namespace

std::string changeJson(const std::vector<std::string> &beforeTexts, const std::vector<int32_t> &beforeIds,
                       const std::vector<std::string> &afterTexts, const std::vector<int32_t> &afterIds)
{
    const auto fields = allFields();
    std::vector<std::string> changed;
    for (std::size_t at = 0; at < fields.size(); ++at) {
        // A field past the end of either list counts as empty text, so a shorter list compares as
        // blanks. The computer ID count field is never listed.
        const std::string before = at < beforeTexts.size() ? beforeTexts[at] : std::string();
        const std::string after = at < afterTexts.size() ? afterTexts[at] : std::string();
        if (before == after || fields[at] == kComputerIdCountField)
            continue;
        changed.push_back("{\"key\": " + jsonString(fieldKey(fields[at])) +
                          ", \"caption\": " + jsonString(fieldCaption(fields[at])) +
                          ", \"before\": " + jsonString(before) + ", \"after\": " + jsonString(after) + "}");
    }
    const auto number = [](int32_t id) { return jsonNumber(id); };
    // The items are already JSON objects, so jsonList gets them unchanged.
    return "{\"changed\": " + jsonList(changed, [](const std::string &item) { return item; }) +
           ", \"ids\": {\"removed\": " + jsonList(idsLeft(beforeIds, afterIds), number) +
           ", \"added\": " + jsonList(idsLeft(afterIds, beforeIds), number) + "}}";
}

bool valuesDiffer(const LicenseRecord &before, const LicenseRecord &after)
{
    // IDs are compared in both directions, so {1,2} and {2,1} are equal, while {1,1} and {1}
    // differ.
    return before.texts != after.texts || !idsLeft(before.ids, after.ids).empty() ||
           !idsLeft(after.ids, before.ids).empty();
}
