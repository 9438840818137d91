#include "Platform/Screen/X11OwnWindowArea.h"

#include "Platform/Screen/X11RootChildren.h"

#include <xcb/xcb.h>

#include <set>

namespace qm::x11 {

namespace {

// The root's children that hold `own`, found level by level with one round trip per level.
std::set<xcb_window_t> holdingRootChildren(xcb_connection_t* c, xcb_window_t root, std::vector<xcb_window_t> windows)
{
    std::set<xcb_window_t> found;
    for (int depth = 0; depth < 32 && !windows.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> asked;
        for (xcb_window_t window : windows)
            asked.push_back(xcb_query_tree(c, window));
        std::vector<xcb_window_t> parents;
        for (std::size_t i = 0; i < asked.size(); ++i) {
            Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, asked[i], nullptr)};
            if (!tree)
                continue;  // gone meanwhile
            if (tree->parent == root)
                found.insert(windows[i]);
            else if (tree->parent != XCB_WINDOW_NONE)
                parents.push_back(tree->parent);
        }
        windows = std::move(parents);
    }
    return found;
}

}  // namespace

QRegion visibleOwnArea(const Connection& connection, const std::vector<std::uint32_t>& own)
{
    if (own.empty())
        return {};
    xcb_connection_t* c = connection.get();
    const xcb_window_t root = connection.root();
    const std::set<xcb_window_t> ours = holdingRootChildren(c, root, {own.begin(), own.end()});
    if (ours.empty())
        return {};

    // The server lists the children bottom to top: walk down from the top, keeping what the
    // windows passed so far cover. Input-only windows draw nothing and cover nothing.
    const std::vector<RootChild> children = rootChildren(connection);
    QRegion covered;
    QRegion visible;
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        if (!child->viewable || child->inputOnly)
            continue;
        if (ours.count(child->window))
            visible += QRegion(child->outer).subtracted(covered);
        covered += child->outer;
    }
    return visible;
}

}  // namespace qm::x11
