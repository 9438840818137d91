#pragma once
// What the viewer screen takes from its neighbours: the viewer state and wiring of the
// composition root, and the root view's binding to the device name. Where one is not in the
// tree yet, a stand-in of the same names serves.

#if __has_include("App/Composition/ViewerWiring.h")
#include "App/Composition/ViewerState.h"
#include "App/Composition/ViewerWiring.h"
#else
#include "App/Views/WatchView/ViewerWiringStandIn.h"
namespace qm {
using standin::ViewerState;
using standin::ViewerWiring;
}  // namespace qm
#endif

#if __has_include("App/Views/NameBinding.h")
#include "App/Views/NameBinding.h"
#else
namespace qm {
// The device name the root view edits; this screen only holds it.
class NameBinding {
public:
    NameBinding() = default;
};
}  // namespace qm
#endif
