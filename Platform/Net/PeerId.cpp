#include "Platform/Net/PeerId.h"

#include <QTextBoundaryFinder>

namespace qm {

namespace {
constexpr qsizetype kMaxNameBytes = 63;
const QString kUnnamed = QStringLiteral("Unnamed device");
}  // namespace

PeerId PeerId::make(const QString& displayName) { return PeerId(QUuid::createUuid(), cleanDisplayName(displayName)); }

QString cleanDisplayName(const QString& name)
{
    QString visible;
    visible.reserve(name.size());
    for (const QChar c : name) {
        // Cc covers C0, DEL and C1; line and paragraph separators break log lines too.
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            continue;
        visible.append(c);
    }
    // Cut at the last grapheme boundary that keeps the UTF-8 form within the limit.
    if (visible.toUtf8().size() > kMaxNameBytes) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, visible);
        qsizetype end = 0;
        for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
            if (QStringView(visible).left(next).toUtf8().size() > kMaxNameBytes)
                break;
            end = next;
        }
        visible.truncate(end);
    }
    if (visible.trimmed().isEmpty())
        return kUnnamed;
    return visible;
}

}  // namespace qm
