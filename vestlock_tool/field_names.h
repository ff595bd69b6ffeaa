#pragma once

#include "fields/field_catalogue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One license variable: its kind and its 1-based number within that kind.
struct FieldRef {
    FieldKind kind = FieldKind::None;
    int32_t variable = 0;

    bool operator==(const FieldRef &) const = default;
};

// "char.1", "num.29", "date.4".
std::string fieldKey(FieldRef field);

// The caption the window shows for the field, or empty for a variable it does not show (char.22, char.32).
std::string fieldCaption(FieldRef field);

// "char.1 Company Name", or the key alone for a variable without a caption.
std::string fieldLabel(FieldRef field);

// The date field the window shows as a time of day, HOURS:MINUTES:SECONDS ("Last Used Time").
bool isTimeField(FieldRef field);

// Every variable of every kind, characters first, each kind in variable order.
std::vector<FieldRef> allFields();

struct FieldLookup {
    std::optional<FieldRef> field;
    std::string problem; // why the name was refused, with the candidates; empty when found
};

// Finds a field by key ("num.5"), by caption ("Company Name") or by kind and caption
// ("num:Product Serial Number"). Case is ignored, and so are blanks around the name and the prefix.
// A caption that more than one kind shows must carry its kind.
FieldLookup findField(std::string_view name);
