// The viewer screen's host list: the rows, the searching hint and the launch automation.

#include "App/Launch.h"
#include "App/VideoReceiver/VideoReceiver.h"
#include "App/Views/WatchView/HostList.h"
#include "App/Views/WatchView/WatchView.h"

#include <QStackedLayout>

namespace qm {

void WatchView::buildHostList()
{
    hostList_ = new HostList([this](const PeerId& host) { tapped(host); },
                             [this] {
                                 if (leave_)
                                     leave_();
                             },
                             clock_);
    connect(&state_, &WatchState::searchedAWhileChanged, this,
            [this] { hostList_->setSearchedAWhile(state_.searchedAWhile()); });
    faces_->addWidget(hostList_);
}

void WatchView::hostsChanged()
{
    showHosts();
    startOrStopHint();
    joinOnLaunch();
}

void WatchView::showHosts() { hostList_->setHosts(session_ ? session_->hosts() : QList<PeerId>{}); }

// The empty list's hint changes once it has been shown for a while; if it goes away sooner (a
// host appears, or the screen watches one), the wait ends early and the hint changes anyway.
void WatchView::startOrStopHint()
{
    const bool emptyShown = !isWatching() && session_ && session_->hosts().isEmpty();
    if (emptyShown) {
        if (!hint_.isActive() && !state_.searchedAWhile())
            hint_ = clock_.schedule(this, hintAfter, [this] { state_.setSearchedAWhile(true); });
    } else if (hint_.isActive()) {
        hint_.cancel();
        hint_ = {};
        state_.setSearchedAWhile(true);
    }
}

// QV_START "watch" joins the first host found, or with QV_JOIN the first of exactly that name;
// tried again on every change of the list while nothing is watched.
void WatchView::joinOnLaunch()
{
    if (!session_ || Launch::value(QStringLiteral("QV_START"), QStringLiteral("QVStart")) != QStringLiteral("watch"))
        return;
    if (isWatching())
        return;
    const std::optional<QString> name = Launch::value(QStringLiteral("QV_JOIN"), QStringLiteral("QVJoin"));
    for (const PeerId& host : session_->hosts()) {
        if (!name || host.displayName() == *name) {
            session_->join(host);
            return;
        }
    }
}

void WatchView::tapped(const PeerId& host)
{
    receiver_->reset();
    if (session_)
        session_->join(host);
}

}  // namespace qm
