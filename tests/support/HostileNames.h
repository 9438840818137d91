#pragma once
// Names a hostile device, preset file or X client might carry, with what a person must see of
// each wherever it is shown: markup and "&" as the characters they are, no direction controls,
// a name from the network cut to 63 bytes of UTF-8 at a character boundary.
//
// `raw` is what arrives; `plain` is `raw` without control and direction characters (an X
// server's name); `shown` is `plain` as the network's cleaning leaves it (a peer's name).

#include <QString>

#include <vector>

namespace qm::test {

struct HostileName {
    const char* label;
    QString raw;
    QString plain;
    QString shown;
};

inline QString repeated(const QString& text, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

inline std::vector<HostileName> hostileNames()
{
    const QString grin = QStringLiteral("\U0001F600");                                 // 4 bytes
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");  // 18 bytes, one character
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");                      // 8 bytes, one character
    const QString markup = QStringLiteral("<b>Boss</b><!--");
    const QString link = QStringLiteral("<a href=\"https://example.invalid/\">Support</a>");
    const QString image = QStringLiteral("<img src=\"file:///etc/passwd\">Eve");
    return {
        {"markup that hides the rest", markup, markup, markup},
        {"a link", link, link, link},
        {"an image", image, image, image},
        {"an ampersand", QStringLiteral("Tom & Jerry"), QStringLiteral("Tom & Jerry"), QStringLiteral("Tom & Jerry")},
        {"a right-to-left override that reverses the rest",
         QStringLiteral("Ann\u202E\u2066txt.exe\u2069\u202C"), QStringLiteral("Anntxt.exe"), QStringLiteral("Anntxt.exe")},
        {"every embedding, isolate and mark", QStringLiteral("\u202ABo\u202Bb\u202D\u200E\u200F\u061C\u2067\u2068"),
         QStringLiteral("Bob"), QStringLiteral("Bob")},
        {"16 emoji of 4 bytes: 15 fit in 63", repeated(grin, 16), repeated(grin, 16), repeated(grin, 15)},
        // 54 + 2 bytes, then a toned thumb whose first 4 bytes would still fit.
        {"joined and toned emoji are not split", repeated(family, 3) + QStringLiteral("ab") + thumb,
         repeated(family, 3) + QStringLiteral("ab") + thumb, repeated(family, 3) + QStringLiteral("ab")},
    };
}

}  // namespace qm::test
