/*
 * Walks the windows' trees one level at a time. Each level's parts are cleared, their children are
 * listed with QueryTree, and every child's attributes and geometry are asked for before any reply
 * is read, so a level costs one wait. A child's share is the part of its parent's area that it
 * covers, moved into its own coordinates, and those shares make the next level. `Child::parent`
 * points into `level`, which stays untouched until the next level replaces it.
 */
#include "Platform/Screen/X11RedrawRequests.h"

#include "Platform/Screen/X11Connection.h"

#include <xcb/xcb.h>

namespace qm::x11 {

namespace {

constexpr int kMostLevels = 32;
constexpr int kMostRectangles = 16;  // a part broken up further is cleared by its bounding rectangle

struct Part {
    xcb_window_t window = 0;
    QRegion area;  // the window's own coordinates
};

void clear(xcb_connection_t* c, xcb_window_t window, const QRegion& area)
{
    // The exposures flag is 1, so the server sends the window's client an Expose; the coordinates
    // are narrowed to the protocol's 16-bit fields.
    const auto send = [&](QRect r) {
        xcb_clear_area(c, 1, window, std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(r.width()),
                       std::uint16_t(r.height()));
    };
    // A part of 40 rectangles goes out as one ClearArea over its bounds, not 40.
    if (area.rectCount() > kMostRectangles)
        send(area.boundingRect());
    else
        for (const QRect& r : area)
            send(r);
}

}  // namespace

void askToRedraw(Connection& connection, const std::vector<RedrawRequest>& requests)
{
    if (requests.empty())
        return;  // every frame, as a rule
    xcb_connection_t* c = connection.get();
    std::vector<Part> level;
    // Empty areas are dropped here, so no window is cleared or walked for nothing.
    for (const RedrawRequest& request : requests)
        if (!request.area.isEmpty())
            level.push_back({request.window, request.area});
    // The cap bounds the round trips on a deep tree; windows below level 32 are not cleared.
    for (int depth = 0; depth < kMostLevels && !level.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> trees;
        for (const Part& part : level) {
            clear(c, part.window, part.area);
            trees.push_back(xcb_query_tree(c, part.window));
        }
        // Every child of this level's windows, asked where it is and whether it shows, at once.
        struct Child {
            const Part* parent;
            xcb_window_t window;
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_geometry_cookie_t geometry;
        };
        std::vector<Child> children;
        for (std::size_t i = 0; i < level.size(); ++i) {
            // Tree replies are read in cookie order, so `trees[i]` belongs to `level[i]`.
            Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, trees[i], nullptr)};
            if (!tree)
                continue;  // gone meanwhile
            const xcb_window_t* ids = xcb_query_tree_children(tree.get());
            for (int k = 0; k < xcb_query_tree_children_length(tree.get()); ++k)
                children.push_back({&level[i], ids[k], xcb_get_window_attributes(c, ids[k]), xcb_get_geometry(c, ids[k])});
        }
        std::vector<Part> next;
        for (const Child& child : children) {
            Freed<xcb_get_window_attributes_reply_t> a{xcb_get_window_attributes_reply(c, child.attributes, nullptr)};
            Freed<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c, child.geometry, nullptr)};
            // Unmapped children and input-only ones are skipped, and so is their whole subtree.
            if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
                continue;
            // Its place is its border's top left in the parent's coordinates.
            const QRect inside(g->x + g->border_width, g->y + g->border_width, g->width, g->height);
            // A parent part of 0,0 100x100 and a child at 80,80, 50x50, with border 2: inside is
            // 82,82 50x50, the overlap is 82,82 18x18, and that becomes 0,0 18x18 in the child's
            // coordinates.
            const QRegion there = child.parent->area & inside;
            if (!there.isEmpty())
                next.push_back({child.window, there.translated(-inside.topLeft())});
        }
        level = std::move(next);
    }
    xcb_flush(c);
}

}  // namespace qm::x11
