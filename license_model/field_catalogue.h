#pragma once

#include <vestlock.h>

#include <array>
#include <cstdint>

// Kind of a license variable; None marks a group node or an index outside the catalogue.
enum class FieldKind : int32_t { None = 0, Character = 1, Number = 2, Date = 3 };

// One node of the main window's tree as designed, in depth-first order.
struct CatalogueEntry {
    int32_t index;
    int level;
    const char *caption;
    FieldKind kind;
    int32_t variable; // 1-based within its kind; 0 for group nodes
};

inline constexpr int kCatalogueSize = 73;
// The date node whose three parts are a time of day rather than month/day/year.
inline constexpr int32_t kTimeNodeIndex = 67;

const std::array<CatalogueEntry, kCatalogueSize> &fieldCatalogue();

// One license variable: its kind and its 1-based number within that kind.
struct FieldRef {
    FieldKind kind = FieldKind::None;
    int32_t variable = 0;

    bool operator==(const FieldRef &) const = default;
};

// Number variable 8 is the count of authorized computer IDs: the library keeps it equal to the
// length of the ID list, so it is read like any number but never written.
inline constexpr FieldRef kComputerIdCountField{FieldKind::Number, VL_NUM_COMPUTER_COUNT};

// The variable and kind behind an absolute node index; any index that is not a field node gives
// kind None and variable 0.
FieldRef fieldAt(int32_t index);

// The date field shown as a time of day, HOURS:MINUTES:SECONDS ("Last Used Time", node 67).
bool isTimeField(FieldRef field);

// The four group nodes of the catalogue: 0, 10, 33 and 63.
bool isGroupNode(int32_t index);
