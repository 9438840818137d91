#pragma once
// Collection switches for a test: the named ones on, the rest off.

#include "App/Collect.h"

#include <initializer_list>

namespace qm::test {

inline Collect switches(std::initializer_list<bool Collect::*> on)
{
    Collect collect;
    for (auto member : on)
        collect.*member = true;
    return collect;
}

}  // namespace qm::test
