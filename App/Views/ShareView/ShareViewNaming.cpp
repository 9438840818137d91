// The host screen's display names: one display carries one name across the whole screen.

#include "App/Views/ShareView/DisplayNaming.h"
#include "App/Views/ShareView/ShareView.h"

#include <algorithm>

namespace qm {

QString ShareView::screenName(std::uint32_t id) const
{
    const std::vector<DisplayLabel> labels = host_.labels();
    const std::vector<std::uint32_t> extended = state_->extendedIds();
    return naming::screenName(id, {state_->displays(), extended, labels});
}

QString ShareView::shortName(const CaptureDisplay& display) const
{
    const std::vector<DisplayLabel> labels = host_.labels();
    const std::vector<std::uint32_t> extended = state_->extendedIds();
    return naming::shortName(display.id, {state_->displays(), extended, labels});
}

std::optional<QString> ShareView::monitorName(std::uint32_t id) const { return naming::monitorName(id, host_.labels()); }

QString ShareView::monitorScreenName(std::uint32_t id) const
{
    const bool listed = std::any_of(state_->displays().begin(), state_->displays().end(),
                                    [id](const CaptureDisplay& display) { return display.id == id; });
    if (!listed)
        if (const auto known = lastNames_.find(id); known != lastNames_.end())
            return known->second;
    return screenName(id);
}

void ShareView::rememberNames()
{
    for (const CaptureDisplay& display : state_->displays())
        lastNames_[display.id] = shortName(display);
    // The log's rows keep the names of now: a display's name changes when one before it goes,
    // and a new desktop may take a gone one's identifier.
    if (host_.diagnostics)
        host_.diagnostics->nameDisplays(lastNames_);
}

}  // namespace qm
