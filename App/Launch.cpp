/*
 * Reads a launch option from an environment variable, falling back to a stored user setting
 * trimmed of spaces and tabs. flag reads the same option as a yes or no answer.
 */
#include "App/Launch.h"

#include "Platform/Settings/Settings.h"

#include <QSettings>

namespace qm::Launch {

QString trimBlanks(const QString& text)
{
    auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only spaces and tabs are trimmed, so " \tx\n" gives "x\n".
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<QString> value(const QString& name, const QString& key)
{
    const QByteArray environmentName = name.toUtf8();
    if (qEnvironmentVariableIsSet(environmentName.constData())) {
        const QString fromEnvironment = qEnvironmentVariable(environmentName.constData());
        // A variable that is set but empty does not count, so the stored setting is used instead.
        if (!fromEnvironment.isEmpty())
            return fromEnvironment;
    }
    const QSettings settings;
    if (auto stored = settings::storedString(settings, key)) {
        const QString trimmed = trimBlanks(*stored);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

std::optional<bool> flag(const QString& name, const QString& key)
{
    const auto text = value(name, key);
    if (!text)
        return std::nullopt;
    const QString lower = text->toLower();
    // The value is lowercased first, so "TRUE" and "On" give true, while "2" or "y" give false
    // rather than absent.
    return lower == u"1" || lower == u"yes" || lower == u"true" || lower == u"on";
}

}  // namespace qm::Launch
