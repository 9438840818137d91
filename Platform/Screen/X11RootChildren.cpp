/*
 * Asks the server for the root's children, then sends an attributes request and a geometry request
 * for each child before reading any reply, so the whole read costs two waits rather than one per
 * child. Replies are read in the children's order, which keeps the bottom-first stacking in the
 * result.
 */
#include "Platform/Screen/X11RootChildren.h"

#include "Platform/Screen/X11Connection.h"

#include <xcb/xcb.h>

namespace qm::x11 {

std::vector<RootChild> rootChildren(const Connection& connection)
{
    xcb_connection_t* c = connection.get();
    Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, connection.root()), nullptr)};
    // No reply, as on a broken connection, gives an empty list.
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(c, children[i]));
        geometries.push_back(xcb_get_geometry(c, children[i]));
    }
    std::vector<RootChild> found;
    for (int i = 0; i < count; ++i) {
        Freed<xcb_get_window_attributes_reply_t> a{xcb_get_window_attributes_reply(c, attributes[i], nullptr)};
        Freed<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c, geometries[i], nullptr)};
        if (!a || !g)
            continue;
        // Geometry gives the inner size, so the border is added on both sides: 100x50 with border
        // 1 is 102x52. The top left stays as it is, since x and y already name the border's
        // corner.
        found.push_back(RootChild{children[i],
                                  QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width),
                                  a->map_state == XCB_MAP_STATE_VIEWABLE, a->_class == XCB_WINDOW_CLASS_INPUT_ONLY,
                                  bool(a->override_redirect)});
    }
    return found;
}

}  // namespace qm::x11
