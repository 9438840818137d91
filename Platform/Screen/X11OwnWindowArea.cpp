/*
 * Mirrors the root window's children (their stacking order, map state, outer rectangle and
 * bounding shape) in `stack_`, kept current by `event()` from SubstructureNotify and Shape events
 * on the given connection. `follow()` maps each of the process's own windows to the root child
 * that holds it, caching the answers in `holders_`. That cache is cleared on every destroy or
 * reparent, after which `follow` runs again for the last known own set. Windows that
 * `stack_.setOwn` returns are asked to redraw, and `drawn` forwards reported drawing to the stack.
 */
#include "Platform/Screen/X11OwnWindowArea.h"

#include "Platform/Screen/X11Connection.h"
#include "Platform/Screen/X11RedrawRequests.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <set>

namespace qm::x11 {

namespace {

QRect outerOf(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height, std::uint16_t border)
{
    // X places a window at the outer corner of its border, so the border counts on both sides.
    // Example: width 100 with border 2 gives an outer width of 104.
    return QRect(x, y, width + 2 * border, height + 2 * border);
}

// The root's child that holds `window`, walking up one round trip per level; 0 when it is gone.
std::uint32_t holdingRootChild(xcb_connection_t* c, xcb_window_t root, xcb_window_t window)
{
    // Nesting deeper than 32 levels gives 0, the same as a window that no longer exists.
    for (int depth = 0; depth < 32 && window != XCB_WINDOW_NONE; ++depth) {
        Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)};
        if (!tree)
            return 0;
        if (tree->parent == root)
            return window;
        window = tree->parent;
    }
    return 0;
}

}  // namespace

OwnWindowArea::OwnWindowArea(Connection& connection) : connection_(connection)
{
    // Without the Shape extension, `shapeNotify_` stays 0 and every shape step is skipped.
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection_.get(), &xcb_shape_id);
    if (shape && shape->present)
        shapeNotify_ = std::uint8_t(shape->first_event + XCB_SHAPE_NOTIFY);
    // Asked before the children are read: a change meanwhile comes as an event after the list.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_.get(), connection_.root(), XCB_CW_EVENT_MASK, &mask);
    readChildren();
}

void OwnWindowArea::readChildren()
{
    xcb_connection_t* c = connection_.get();
    Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, connection_.root()), nullptr)};
    if (!tree)
        return;
    const xcb_window_t* ids = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Every request is sent before any reply is read, so the whole list costs one round trip
    // instead of one per child.
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    std::vector<xcb_shape_query_extents_cookie_t> extents;
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(c, ids[i]));
        geometries.push_back(xcb_get_geometry(c, ids[i]));
        if (shapeNotify_) {
            // Selected for each child, so later shape changes arrive as events.
            xcb_shape_select_input(c, ids[i], 1);
            extents.push_back(xcb_shape_query_extents(c, ids[i]));
        }
    }
    std::vector<StackedWindow> children;
    for (int i = 0; i < count; ++i) {
        Freed<xcb_get_window_attributes_reply_t> a{xcb_get_window_attributes_reply(c, attributes[i], nullptr)};
        Freed<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c, geometries[i], nullptr)};
        bool shaped = false;
        if (shapeNotify_) {
            // The extents reply is read even for a child that is skipped below, so xcb does not
            // keep the reply waiting.
            Freed<xcb_shape_query_extents_reply_t> e{xcb_shape_query_extents_reply(c, extents[i], nullptr)};
            shaped = e && e->bounding_shaped;
        }
        if (!a || !g)
            continue;  // gone meanwhile
        StackedWindow child;
        child.window = ids[i];
        child.outer = outerOf(g->x, g->y, g->width, g->height, g->border_width);
        child.border = g->border_width;
        // A root child is Viewable exactly when it is mapped.
        child.mapped = a->map_state == XCB_MAP_STATE_VIEWABLE;
        child.inputOnly = a->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
        if (shaped)
            child.shape = readShape(ids[i]);  // few windows are shaped: one round trip each
        children.push_back(std::move(child));
    }
    // QueryTree lists children from bottom to top, and that order is the stacking order used here.
    stack_.reset(std::move(children));
}

void OwnWindowArea::add(std::uint32_t window, std::optional<QRect> outer, int border)
{
    // One round trip: its class (input-only or not), its place when not known, its shape events
    // and its shape now (it may have taken one before the selection reached the server).
    xcb_connection_t* c = connection_.get();
    const auto attributes = xcb_get_window_attributes(c, window);
    std::optional<xcb_get_geometry_cookie_t> geometry;
    if (!outer)
        geometry = xcb_get_geometry(c, window);
    std::optional<xcb_shape_query_extents_cookie_t> extents;
    if (shapeNotify_) {
        xcb_shape_select_input(c, window, 1);
        extents = xcb_shape_query_extents(c, window);
    }
    Freed<xcb_get_window_attributes_reply_t> a{xcb_get_window_attributes_reply(c, attributes, nullptr)};
    Freed<xcb_get_geometry_reply_t> g{geometry ? xcb_get_geometry_reply(c, *geometry, nullptr) : nullptr};
    Freed<xcb_shape_query_extents_reply_t> e{extents ? xcb_shape_query_extents_reply(c, *extents, nullptr) : nullptr};
    // A missing attributes reply, or a missing geometry reply when one was needed, means the
    // window is gone.
    if (!a || (!outer && !g))
        return;  // gone already: its destruction follows
    if (!outer) {
        outer = outerOf(g->x, g->y, g->width, g->height, g->border_width);
        border = g->border_width;
    }
    // It is created before it is shaped and shaped before it is mapped, so that a mapped window
    // already has its final shape.
    stack_.created(window, *outer, border, a->_class == XCB_WINDOW_CLASS_INPUT_ONLY);
    if (e && e->bounding_shaped)
        stack_.shaped(window, readShape(window));
    if (a->map_state == XCB_MAP_STATE_VIEWABLE)
        stack_.mapped(window);
}

std::optional<QRegion> OwnWindowArea::readShape(std::uint32_t window)
{
    xcb_connection_t* c = connection_.get();
    Freed<xcb_shape_get_rectangles_reply_t> reply{
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING), nullptr)};
    if (!reply)
        return std::nullopt;
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply.get());
    QRegion shape;
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i)
        shape += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    return shape;
}

void OwnWindowArea::drawn(QRect rootArea) { stack_.drawnIn(rootArea); }

void OwnWindowArea::event(const xcb_generic_event_t& event)
{
    const xcb_window_t root = connection_.root();
    const std::uint8_t type = event.response_type & 0x7f;
    // The Shape event code depends on the server, so it cannot be a case label and is checked
    // first.
    if (shapeNotify_ && type == shapeNotify_) {
        const auto& e = reinterpret_cast<const xcb_shape_notify_event_t&>(event);
        if (e.shape_kind == XCB_SHAPE_SK_BOUNDING && stack_.contains(e.affected_window))
            stack_.shaped(e.affected_window, e.shaped ? readShape(e.affected_window) : std::nullopt);
        return;
    }
    switch (type) {
    case XCB_CREATE_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_create_notify_event_t&>(event);
        if (e.parent == root)
            add(e.window, outerOf(e.x, e.y, e.width, e.height, e.border_width), e.border_width);
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
        stack_.destroyed(e.window);
        // The destroyed window may have been one of ours or a frame holding one, so every cached
        // holder is asked again.
        holders_.clear();
        break;
    }
    case XCB_MAP_NOTIFY:
        stack_.mapped(reinterpret_cast<const xcb_map_notify_event_t&>(event).window);
        break;
    case XCB_UNMAP_NOTIFY:
        stack_.unmapped(reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window);
        break;
    case XCB_CONFIGURE_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
        // Only the root's children are stacked; a configuration of the root itself is ignored.
        if (e.event == root && e.window != root)
            stack_.configured(e.window, outerOf(e.x, e.y, e.width, e.height, e.border_width), e.border_width,
                              e.above_sibling);
        break;
    }
    case XCB_GRAVITY_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_gravity_notify_event_t&>(event);
        stack_.movedTo(e.window, QPoint(e.x, e.y));
        break;
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_circulate_notify_event_t&>(event);
        // Any other place means the bottom of the stack.
        stack_.circulated(e.window, e.place == XCB_PLACE_ON_TOP);
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
        holders_.clear();  // a window of ours may have gone into a frame, or out of one
        // A window that came to the root arrives without geometry, so `add` asks for it. One that
        // left the root is no longer a root child and is removed.
        if (e.parent == root)
            add(e.window, std::nullopt, 0);
        else
            stack_.destroyed(e.window);
        break;
    }
    default:
        break;
    }
    // The holders were cleared above, so each own window is looked up again with one round trip
    // per level.
    if (type == XCB_DESTROY_NOTIFY || type == XCB_REPARENT_NOTIFY)
        follow(own_);
}

void OwnWindowArea::follow(const std::vector<std::uint32_t>& own)
{
    std::set<std::uint32_t> holders;
    for (std::uint32_t window : own) {
        auto known = holders_.find(window);
        // A 0 answer is cached too, so a window without a holder is not queried again until the
        // cache is cleared.
        if (known == holders_.end())
            known = holders_.emplace(window, holdingRootChild(connection_.get(), connection_.root(), window)).first;
        if (known->second)
            holders.insert(known->second);
    }
    // Kept so that a destroy or reparent can follow the same set again.
    own_ = own;
    // Windows above a window of ours new to the set hold something unknown over it: asked to
    // draw it again, they count as covering ours once their drawing comes in (an idle window
    // would never draw by itself, and stay black over ours).
    askToRedraw(connection_, stack_.setOwn(std::move(holders)));
}

}  // namespace qm::x11
