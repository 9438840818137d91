#include "App/Views/ShareView/DisplayNaming.h"

#include "Platform/Net/PeerId.h"

namespace qm::naming {

std::optional<QString> monitorName(std::uint32_t id, const std::vector<DisplayLabel>& labels)
{
    for (const DisplayLabel& label : labels)
        if (label.id == id) {
            // Any X client can name a monitor: the name is cleaned like a peer's.
            const QString name = withoutControls(label.name);
            return name.isEmpty() ? std::nullopt : std::optional(name);
        }
    return std::nullopt;
}

QString shortName(std::uint32_t id, const Sources& sources)
{
    for (std::size_t i = 0; i < sources.extended.size(); ++i)
        if (sources.extended[i] == id)
            return QStringLiteral("Extended %1").arg(i + 1);
    if (std::optional<QString> name = monitorName(id, sources.labels))
        return *name;
    for (const DisplayLabel& label : sources.labels)
        if (label.primary && label.id == id)
            return QStringLiteral("Main screen");
    // A listed display is numbered by its place in the list: its identifier means nothing to
    // people (a display the system no longer names is one that is going away).
    for (std::size_t i = 0; i < sources.displays.size(); ++i)
        if (sources.displays[i].id == id)
            return QStringLiteral("Screen %1").arg(i + 1);
    return QStringLiteral("Screen %1").arg(id);
}

QString screenName(std::uint32_t id, const Sources& sources)
{
    for (const CaptureDisplay& display : sources.displays)
        if (display.id == id)
            return shortName(id, sources);
    return QStringLiteral("Screen %1").arg(id);
}

}  // namespace qm::naming
