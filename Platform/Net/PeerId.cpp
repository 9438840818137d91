#include "Platform/Net/PeerId.h"

#include <QTextBoundaryFinder>

namespace qm {

namespace {
constexpr qsizetype kMaxNameBytes = 63;
const QString kUnnamed = QStringLiteral("Unnamed device");

bool isDirectionControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) ||  // embeddings, pop, overrides
           (c >= 0x2066 && c <= 0x2069) ||  // isolates and their pop
           c == 0x200E || c == 0x200F || c == 0x061C;  // left-to-right, right-to-left and Arabic letter marks
}

}  // namespace

PeerId PeerId::make(const QString& displayName) { return PeerId(QUuid::createUuid(), cleanDisplayName(displayName)); }

QString withoutControls(const QString& text)
{
    QString visible;
    visible.reserve(text.size());
    for (const QChar c : text) {
        // Cc covers C0, DEL and C1; line and paragraph separators break log lines too.
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph || isDirectionControl(c.unicode()))
            continue;
        visible.append(c);
    }
    return visible;
}

QString cleanDisplayName(const QString& name)
{
    QString visible = withoutControls(name);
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
