#pragma once
// A saved room setup: the extended desktops (their pixel sizes and places) and which known viewer
// watches which of them. Stored in the settings under "ExtensionPresets" as the JSON text of an
// array of all presets; reading is strict (every key, every kind), and one bad entry makes the
// whole stored list read as empty. A stored value that cannot be read is never overwritten: the
// next save or forget first keeps it aside under "ExtensionPresetsUnreadable" (then " 2", " 3",
// ...) and logs that.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace qm {

struct Preset {
    struct Desktop {
        std::uint32_t width = 0;  // pixels, as the desktop was asked for
        std::uint32_t height = 0;
        QPointF origin;  // global points, the primary's top left at (0, 0)

        bool operator==(const Desktop&) const = default;
    };

    QUuid id;
    QString name;
    QList<Desktop> desktops;
    QMap<QString, int> seats;  // viewer key -> index into desktops

    bool operator==(const Preset&) const = default;

    // The stored presets, sorted by name (locale-aware, case-insensitive, stable).
    static QList<Preset> all();
    // Stores `preset`, replacing any of the same name in any letter case; the new sorted list.
    static QList<Preset> save(const Preset& preset);
    // Drops the preset with that identity; the new sorted list.
    static QList<Preset> remove(const QUuid& id);

    // The JSON forms, exposed for tests. `decode` gives nothing for anything malformed.
    static QByteArray encode(const QList<Preset>& presets);
    static std::optional<QList<Preset>> decode(const QByteArray& json);
    static void sortByName(QList<Preset>& presets);

    // The menu title: name, two spaces, "(<count> screens)".
    QString title() const;
};

}  // namespace qm
