#include "gui/kit/file_filter.h"

QStringList qtNameFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString &pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            const QString trimmed = pattern.trimmed();
            if (trimmed.isEmpty())
                continue;
            // "*.*" matches only names with a dot on Linux; "*" lists files without an extension too.
            patterns << (trimmed == u"*.*" ? QStringLiteral("*") : trimmed);
        }
        // Qt takes the patterns from the last parenthesised group, so a name that holds its own
        // "(...)" keeps it as plain text.
        result << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return result;
}
