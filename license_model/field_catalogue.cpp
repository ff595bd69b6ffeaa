/*
 * Holds the fixed tree of license fields shown in the main window and maps tree node indices to
 * library variables. The table has 73 nodes: four are group headings with kind None and variable
 * 0, and the rest pair a caption with a kind and a 1-based variable. fieldAt computes the same
 * mapping from index ranges alone, and isGroupNode and isTimeField rest on that same index layout.
 */
#include "license_model/field_catalogue.h"

namespace {

// Short aliases keep the table rows compact; G is FieldKind::None and marks the group rows.
constexpr FieldKind G = FieldKind::None;
constexpr FieldKind C = FieldKind::Character;
constexpr FieldKind N = FieldKind::Number;
constexpr FieldKind D = FieldKind::Date;

// Character variables 22 and 32 have no node.
constexpr std::array<CatalogueEntry, kCatalogueSize> kCatalogue{{
    {0, 0, "Character Fields", G, 0},
    {1, 1, "Company Name", C, 1},
    {2, 1, "User Name", C, 2},
    {3, 1, "User Address 1", C, 3},
    {4, 1, "User Address 2", C, 4},
    {5, 1, "User Address 3", C, 5},
    {6, 1, "User Phone 1", C, 6},
    {7, 1, "User Phone 2", C, 7},
    {8, 1, "Product Serial Number", C, 8},
    {9, 1, "Expiration Type", C, 9},
    {10, 1, "User Defined Fields", G, 0},
    {11, 2, "Field 1", C, 10},
    {12, 2, "Field 2", C, 11},
    {13, 2, "Field 3", C, 12},
    {14, 2, "Field 4", C, 13},
    {15, 2, "Field 5", C, 14},
    {16, 2, "Field 6", C, 15},
    {17, 2, "Field 7", C, 16},
    {18, 2, "Field 8", C, 17},
    {19, 2, "Field 9", C, 18},
    {20, 2, "Field 10", C, 19},
    {21, 1, "Hardware Binding Drive Letter", C, 20},
    {22, 1, "System Directory Alias Name", C, 21},
    {23, 1, "Registry Alias 1", C, 23},
    {24, 1, "Registry Alias 2", C, 24},
    {25, 1, "Quicklatch Dialog Labels", C, 25},
    {26, 1, "Relaywise Proxy Server", C, 26},
    {27, 1, "Relaywise Visit URL", C, 27},
    {28, 1, "Relaywise BuyNow URL", C, 28},
    {29, 1, "Relaywise Register URL", C, 29},
    {30, 1, "Relaywise URL for Activation", C, 30},
    {31, 1, "Hardware Binding File Name", C, 31},
    {32, 1, "Relaywise License Password", C, 33},
    {33, 0, "Number Fields", G, 0},
    {34, 1, "Product Serial Number", N, 1},
    {35, 1, "Expiration Count", N, 2},
    {36, 1, "Expiration Limit", N, 3},
    {37, 1, "Number of Current Users", N, 4},
    {38, 1, "Number of Allowed Users", N, 5},
    {39, 1, "Number of Used Installations", N, 6},
    {40, 1, "Number of Allowed Installations", N, 7},
    {41, 1, "Number of Computer IDs Authorized", N, 8},
    {42, 1, "User-Defined Field 1", N, 9},
    {43, 1, "User-Defined Field 2", N, 10},
    {44, 1, "User-Defined Field 3", N, 11},
    {45, 1, "User-Defined Field 4", N, 12},
    {46, 1, "User-Defined Field 5", N, 13},
    {47, 1, "License File Checksum", N, 14},
    {48, 1, "Software Binding Flag", N, 15},
    {49, 1, "Hardware Binding Flag", N, 16},
    {50, 1, "Hardware Binding Threshold", N, 17},
    {51, 1, "Conver Illegal Copies to Demo Flag", N, 18},
    {52, 1, "Update Last Used Time Flag", N, 19},
    {53, 1, "Hardware Binding Algorithm(s)", N, 20},
    {54, 1, "Sampleday Version", N, 21},
    {55, 1, "Quicklatch Flags", N, 22},
    {56, 1, "Quicklatch Binding Algorithms", N, 23},
    {57, 1, "Quicklatch Seed", N, 24},
    {58, 1, "Quicklatch Additional # Seed", N, 25},
    {59, 1, "Sampleday Days to Run", N, 26},
    {60, 1, "Sampleday # of Executions", N, 27},
    {61, 1, "Relaywise License ID", N, 28},
    {62, 1, "Relaywise Customer ID", N, 29},
    {63, 0, "Date Fields", G, 0},
    {64, 1, "Soft Expiration Date", D, 1},
    {65, 1, "Hard Expiration Date", D, 2},
    {66, 1, "Last Used Date", D, 3},
    {67, 1, "Last Used Time", D, 4},
    {68, 1, "User-Defined Field 1", D, 5},
    {69, 1, "User-Defined Field 2", D, 6},
    {70, 1, "User-Defined Field 3", D, 7},
    {71, 1, "User-Defined Field 4", D, 8},
    {72, 1, "User-Defined Field 5", D, 9},
}};

} // namespace

const std::array<CatalogueEntry, kCatalogueSize> &fieldCatalogue()
{
    // Returns a reference to the single constant table, which lives for the whole program.
    return kCatalogue;
}

FieldRef fieldAt(int32_t index)
{
    // The mapping is by index range, not by table lookup: it also answers for nodes of a tree
    // rebuilt from a template that differs from the catalogue.
    if (index >= 1 && index <= 9)
        return {FieldKind::Character, index};
    // Nodes 11 to 22 come after group node 10, so they map one lower, to variables 10 to 21; e.g.
    // node 22 is character variable 21.
    if (index >= 11 && index <= 22)
        return {FieldKind::Character, index - 1};
    // Nodes 23 to 31 keep their own numbers as variables, skipping variable 22.
    if (index >= 23 && index <= 31)
        return {FieldKind::Character, index};
    // Node 32 skips variable 32 and maps to 33.
    if (index == 32)
        return {FieldKind::Character, 33};
    // Number nodes follow group node 33: e.g. node 41 is number variable 8.
    if (index >= 34 && index <= 62)
        return {FieldKind::Number, index - 33};
    // Date nodes follow group node 63: e.g. node 67 is date variable 4, the one isTimeField looks
    // for.
    if (index >= 64 && index <= 72)
        return {FieldKind::Date, index - 63};
    // Group nodes 0, 10, 33 and 63, negative indices and anything past 72 all land here.
    return {FieldKind::None, 0};
}

bool isGroupNode(int32_t index)
{
    // These four indices match the G rows of the table.
    return index == 0 || index == 10 || index == 33 || index == 63;
}

bool isTimeField(FieldRef field)
{
    // Compares against the field that node kTimeNodeIndex maps to, so the answer depends on the
    // variable, not on the node index it came from.
    return field == fieldAt(kTimeNodeIndex);
}
