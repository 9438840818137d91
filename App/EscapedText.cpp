/*
 * Makes texts from elsewhere show as their own characters. Line breaks are escaped for line-based
 * files, "&" and tabs for menus, rich-text conversion is used for tool tips, and plain text is
 * forced on message box labels.
 */
#include "App/EscapedText.h"

#include <QLabel>
#include <QMessageBox>

#include <QTextDocument>

namespace qm {

QString escapeLineBreaks(const QString& text)
{
    // When nothing needs escaping, the input is returned unchanged without building a copy.
    if (!text.contains(QLatin1Char('\\')) && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        // Backslashes are doubled too, so an input that already holds a backslash followed by "n"
        // stays distinct from an escaped line feed.
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

QString menuText(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    escaped.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return escaped;
}

QString plainToolTip(const QString& text) { return Qt::convertFromPlainText(text); }

void showPlainText(QMessageBox& box)
{
    box.setTextFormat(Qt::PlainText);
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}

}  // namespace qm
