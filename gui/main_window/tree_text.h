#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// A tree flattened in depth-first order: each node with its nesting depth (0 for top level).
struct TreeTextNode {
    int depth;
    QString caption;

    bool operator==(const TreeTextNode &) const = default;
};

// Indented tree text: one line per node, one TAB per level, the caption in the local 8-bit
// encoding, CR LF after every line including the last. No nodes give no bytes.
QByteArray writeTreeText(const std::vector<TreeTextNode> &nodes);

// Reads indented tree text into nodes, appending as it goes. Lines end in CR LF, LF or CR; the
// TABs and blanks that start a line give its level. The first line is top level whatever its
// level; a later line may be at the previous node's depth, one deeper, or any shallower. A line two
// or more levels deeper raises AppError "Invalid level (<level>) for item "<caption>"", leaving the
// nodes read before it in nodes.
void readTreeText(const QByteArray &bytes, std::vector<TreeTextNode> &nodes);
