// The toolbar's opening and closing, its auto-close and the tool buttons' choices.

#include "App/DesignSystem/Effects/SpringAnimation.h"
#include "App/Views/WatchView/WatchToolbar.h"
#include "App/Views/WatchView/WatchView.h"

namespace qm {

void WatchView::buildToolbar()
{
    WatchToolbar::Actions actions;
    actions.setOpen = [this](bool open) { setToolbarOpen(open); };
    actions.choose = [this](ViewerTool tool) { chooseTool(tool); };
    actions.ask = [this] { askForControl(); };
    actions.react = [this](Packet::Reaction reaction) {
        react(reaction);
        recordUsage(QStringLiteral("tool_used"), {{QStringLiteral("tool"), QStringLiteral("react")}});
    };
    actions.erase = [this] { send(QPointF(0, 0), Packet::Mark::clear); };
    toolbar_ = new WatchToolbar(state_, std::move(actions), clock_, watching_);
    squish_ = std::make_unique<SpringAnimation>(WatchToolbar::morphResponse, WatchToolbar::morphDamping, 0,
                                                [this](double progress) { state_.setSquishProgress(progress); }, clock_);
    connect(&state_, &WatchState::toolbarOpenChanged, this, &WatchView::restartAutoClose);
    connect(&state_.viewer(), &ViewerState::toolChanged, this, &WatchView::restartAutoClose);
}

void WatchView::setToolbarOpen(bool open)
{
    squish_->jumpTo(0);
    state_.setToolbarOpen(open);
    squish_->animateTo(1);
}

// An open toolbar with the Watch tool closes by itself after a while; a new countdown starts
// whenever the toolbar opens, the tool changes or the toolbar appears again, and any of those
// (or the toolbar going away) ends the old one.
void WatchView::restartAutoClose()
{
    autoClose_.cancel();
    autoClose_ = {};
    if (!isWatching() || !state_.toolbarOpen() || state_.tool() != ViewerTool::watch())
        return;
    autoClose_ = clock_.schedule(this, autoCloseAfter, [this] { setToolbarOpen(false); });
}

void WatchView::chooseTool(ViewerTool tool)
{
    state_.viewer().setTool(tool);
    QString name;
    if (tool == ViewerTool::mark(Packet::Mark::point))
        name = QStringLiteral("point");
    else if (tool == ViewerTool::mark(Packet::Mark::draw))
        name = QStringLiteral("draw");
    else if (tool == ViewerTool::control())
        name = QStringLiteral("control");
    if (!name.isEmpty())
        recordUsage(QStringLiteral("tool_used"), {{QStringLiteral("tool"), name}});
}

}  // namespace qm
