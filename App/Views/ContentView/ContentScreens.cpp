// The screens the root view shows for each mode: the host screen while sharing, the viewer
// screen while watching.

#include "App/Views/ContentView/ContentView.h"
#include "App/Views/ShareView/ShareView.h"
#include "App/Views/WatchView/WatchView.h"

namespace qm {

ContentView::Screens ContentView::Screens::standard()
{
    Screens screens;
    screens.share = [](Session& session, std::function<void()> leave, QWidget* parent) -> QWidget* {
        return new ShareView(session, std::move(leave), parent);
    };
    screens.watch = [](Session& session, std::function<void()> leave, NameBinding name, QWidget* parent) -> QWidget* {
        return new WatchView(session, std::move(leave), std::move(name), parent);
    };
    return screens;
}

}  // namespace qm
