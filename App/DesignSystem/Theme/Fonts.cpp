/*
 * Registers a fixed set of font files with Qt's font database once per process and maps each font
 * design to an ordered family list. load guards its single pass with a mutex and keeps the
 * failures, so every caller gets the same list of missing files. families only names families and
 * relies on load having registered them.
 */
#include "App/DesignSystem/Theme/Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMutex>

namespace qm::Fonts {

namespace {

// One font file and the package that ships it, which the warning names when the file fails to
// load.
struct FontFile {
    const char* path;
    const char* package;
};

// The files of the Debian packages that tools/install-deps.sh installs.
constexpr FontFile fontFiles[] = {
    {"/usr/share/fonts/opentype/inter/Inter-Light.otf", "fonts-inter"},
    {"/usr/share/fonts/opentype/inter/Inter-Regular.otf", "fonts-inter"},
    {"/usr/share/fonts/opentype/inter/Inter-Medium.otf", "fonts-inter"},
    {"/usr/share/fonts/opentype/inter/Inter-SemiBold.otf", "fonts-inter"},
    {"/usr/share/fonts/opentype/inter/Inter-Bold.otf", "fonts-inter"},
    {"/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf", "fonts-jetbrains-mono"},
    {"/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Medium.ttf", "fonts-jetbrains-mono"},
    {"/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-SemiBold.ttf", "fonts-jetbrains-mono"},
    {"/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf", "fonts-jetbrains-mono"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "fonts-dejavu-core"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", "fonts-dejavu-core"},
    {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", "fonts-noto-color-emoji"},
    {"/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
     "fonts-material-design-icons-iconfont"},
    {"/usr/share/fonts/opentype/font-awesome/FontAwesome.otf", "fonts-font-awesome"},
};

}  // namespace

QStringList load()
{
    // Function-local statics, made on the first call and shared by every later caller under the
    // mutex.
    static QMutex lock;
    static bool loaded = false;
    static QStringList missing;
    QMutexLocker guard(&lock);
    if (loaded)
        return missing;
    // Set before the loop, so later calls return the same result even when files failed; nothing
    // is retried.
    loaded = true;
    for (const FontFile& file : fontFiles) {
        const QString path = QString::fromLatin1(file.path);
        // A negative id means Qt could not add the file.
        if (QFontDatabase::addApplicationFont(path) < 0) {
            missing << path;
            qWarning("Font %s could not be loaded; install the Debian package %s", file.path, file.package);
        }
    }
    return missing;
}

QStringList families(FontDesign design)
{
    switch (design) {
    case FontDesign::monospaced:
        return {jetBrainsMono, emoji};
    case FontDesign::serif:
        return {serif, emoji};
    case FontDesign::standard:
        break;
    }
    // Standard, and any value outside the switch, gets the sans-serif family.
    return {inter, emoji};
}

}  // namespace qm::Fonts
