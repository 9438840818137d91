/*
 * Reads the name from three sources in order (launch value, QSettings, host name) and writes only
 * the middle one.
 */
#include "App/DeviceName.h"

#include "App/Launch.h"
#include "Platform/Settings/Settings.h"

#include <QHostInfo>
#include <QSettings>
#include <QTextBoundaryFinder>

namespace qm::DeviceName {

namespace {
const QString kNameOption = QStringLiteral("QV_NAME");
const QString kNameDefault = QStringLiteral("QVName");
const QString kStoredKey = QStringLiteral("DisplayName");
constexpr int kMaxCharacters = 40;
}  // namespace

QString fromHostName(const QString& hostName)
{
    QString name = hostName;
    // Removes every occurrence, not only a suffix: "a.localb" becomes "ab".
    name.remove(QStringLiteral(".local"), Qt::CaseSensitive);
    return name;
}

QString firstCharacters(const QString& text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype end = 0;
    // Each step crosses one grapheme boundary; running out of boundaries before `limit` returns
    // the whole text.
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++count;
    }
    return text.left(end);
}

QString current()
{
    if (auto pinned = Launch::value(kNameOption, kNameDefault))
        return *pinned;
    const QSettings settings;
    if (auto stored = settings::storedString(settings, kStoredKey)) {
        const QString trimmed = Launch::trimBlanks(*stored);
        // A blank stored name falls through to the host name rather than showing an empty name.
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return fromHostName(QHostInfo::localHostName());
}

void set(const QString& name)
{
    if (Launch::value(kNameOption, kNameDefault))
        return;
    QSettings settings;
    // Trimmed before cutting, so leading blanks do not use up the 40 characters; an all-blank name
    // is stored empty, which current then skips.
    settings.setValue(kStoredKey, firstCharacters(Launch::trimBlanks(name), kMaxCharacters));
}

}  // namespace qm::DeviceName
