#include "Platform/Input/X11LocalInputWatch.h"

#include "Platform/Input/X11InputDevices.h"
#include "Platform/Screen/X11Connection.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QSocketNotifier>

#include <cstdlib>

namespace qm::input {

namespace {

// The presses that count as local activity: left, right and the four wheel directions. A
// release or a middle press does not.
bool counts(std::uint32_t button) { return button == 1 || button == 3 || (button >= 4 && button <= 7); }

}  // namespace

Result<std::unique_ptr<X11LocalInputWatch>> X11LocalInputWatch::start(const QString& display,
                                                                      std::uint16_t ownMaster,
                                                                      std::function<void()> arrived)
{
    Result<std::unique_ptr<qm::x11::Connection>> connection = x11::openInputConnection(display);
    if (!connection)
        return connection.error();
    const std::optional<std::uint16_t> ignored = x11::xtestSlave(*connection.value(), ownMaster);
    // Without it our own posted input would count as the presenter's and end control at once.
    if (!ignored)
        return makeError(QStringLiteral("input"), 0,
                         QStringLiteral("The X server has no XTEST device for our pointer, so remote input could not be "
                                        "told from the presenter's."));
    return std::unique_ptr<X11LocalInputWatch>(
        new X11LocalInputWatch(std::move(connection).value(), ignored, std::move(arrived)));
}

X11LocalInputWatch::X11LocalInputWatch(std::unique_ptr<qm::x11::Connection> connection,
                                       std::optional<std::uint16_t> ignored, std::function<void()> arrived)
    : connection_(std::move(connection)), ignored_(ignored), arrived_(std::move(arrived)),
      opcode_(x11::xinputOpcode(*connection_))
{
    xcb_connection_t* c = connection_->get();
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    xcb_input_xi_select_events(c, connection_->root(), 1, &selection.head);
    // A round trip: the server watches once this returns. Without it, input another client
    // posts right after could be handled before the selection and never reach us.
    connection_->roundTrip();
    notifier_ = std::make_unique<QSocketNotifier>(connection_->fileDescriptor(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drain(); });
    drain();  // events read in with the replies above would never wake the notifier
}

X11LocalInputWatch::~X11LocalInputWatch()
{
    notifier_.reset();
}

void X11LocalInputWatch::drain()
{
    xcb_connection_t* c = connection_->get();
    bool local = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
            if (generic->extension == opcode_)
                ++eventsRead_;
            if (generic->extension == opcode_ && (!ignored_ || raw->sourceid != *ignored_)) {
                if (generic->event_type == XCB_INPUT_RAW_MOTION)
                    local = true;
                else if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS && counts(raw->detail))
                    local = true;
            }
        }
        std::free(event);
    }
    if (connection_->broken())
        notifier_->setEnabled(false);  // a dead server would wake us forever
    if (local && arrived_)
        arrived_();
}

}  // namespace qm::input
