#pragma once
// Waiting in tests for a condition that another thread, process or X server makes true, with
// the GUI thread's events running meanwhile (hand-overs to the GUI thread arrive as events).

#include <QTest>

#include <chrono>
#include <functional>

namespace qm::test {

// Generous: sanitizers on a loaded machine.
inline constexpr auto kPatience = std::chrono::seconds(20);

// True once `condition` holds; false when it still does not after `kPatience`.
inline bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QTest::qWait(10);
    }
    return true;
}

}  // namespace qm::test
