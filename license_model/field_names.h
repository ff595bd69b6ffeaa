#pragma once

#include "license_model/field_catalogue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Names given by people (field names, a table's column names) compare with ASCII case folded and
// the blanks (spaces, tabs) around them left out.
std::string foldedCase(std::string_view text);
std::string_view withoutBlanks(std::string_view text);

// "char.1", "num.29", "date.4".
std::string fieldKey(FieldRef field);

// The caption the window shows for the field, or empty for a variable it does not show (char.22, char.32).
std::string fieldCaption(FieldRef field);

// "char.1 Company Name", or the key alone for a variable without a caption.
std::string fieldLabel(FieldRef field);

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
