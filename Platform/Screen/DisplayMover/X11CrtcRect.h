#pragma once
// Where a CRTC shows on the root window, worked out from the server's replies alone. The size
// its info reports is the panning area where one is set, so it is not the screen's own size;
// the mode's size is, after the CRTC's rotation and then its transform (`xrandr --scale` on a
// high-density screen), bounded to whole pixels as the server bounds its scanout.

#include <QRect>
#include <QSize>

#include <xcb/randr.h>

namespace qm::x11 {

// `transform` may be null (a server without transforms): the identity.
QRect crtcRect(const xcb_randr_get_crtc_info_reply_t& info, QSize modeSize,
               const xcb_randr_get_crtc_transform_reply_t* transform);

}  // namespace qm::x11
