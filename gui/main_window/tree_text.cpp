/*
 * Converts between a depth-first list of tree nodes and indented text. writeTreeText emits one
 * line per node, with the node's depth in TABs and then CR LF. readTreeText splits the bytes into
 * lines and counts each line's leading TABs and blanks as its level. It checks each level against
 * the previous node's depth before appending the node.
 */
#include "gui/main_window/tree_text.h"

#include "gui/kit/app_error.h"

QByteArray writeTreeText(const std::vector<TreeTextNode> &nodes)
{
    QByteArray bytes;
    for (const auto &node : nodes) {
        // Depth 2 with caption "B" gives "\t\tB\r\n"; depth 0 gives no TAB.
        bytes.append(node.depth, '\t');
        bytes.append(node.caption.toLocal8Bit());
        bytes.append("\r\n");
    }
    return bytes;
}

void readTreeText(const QByteArray &bytes, std::vector<TreeTextNode> &nodes)
{
    // Nodes already in the vector before the call are not compared against, so the first line read
    // here is always made depth 0, even when the vector is not empty.
    const qsizetype firstNode = static_cast<qsizetype>(nodes.size());
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype end = pos;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        const QByteArray line = bytes.mid(pos, end - pos);
        pos = end;
        // CR LF counts as one break, and a lone CR or LF counts as one. "\n\r" is two breaks, so
        // it yields an empty line between them. A break at the very end ends the loop without
        // adding an empty node.
        if (pos < bytes.size()) {
            const bool cr = bytes[pos] == '\r';
            ++pos;
            if (cr && pos < bytes.size() && bytes[pos] == '\n')
                ++pos;
        }

        int level = 0;
        // A TAB and a blank each count as one level, so "\t B" is at level 2.
        while (level < line.size() && (line[level] == '\t' || line[level] == ' '))
            ++level;
        const QString caption = QString::fromLocal8Bit(line.mid(level));

        if (static_cast<qsizetype>(nodes.size()) == firstNode) {
            nodes.push_back({0, caption});
            continue;
        }
        const int previousDepth = nodes.back().depth;
        if (level > previousDepth + 1)
            throw AppError(QStringLiteral("Invalid level (%1) for item \"%2\"").arg(QString::number(level), caption));
        // Same level, one deeper or shallower: in depth-first order the level is the node's depth.
        nodes.push_back({level, caption});
    }
}
