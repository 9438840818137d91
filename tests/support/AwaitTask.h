#pragma once
// Runs a task to its end on the calling (GUI) thread's event loop and gives its value, also for
// values QCoro::waitFor cannot hold (no default constructor, such as Result<QRect>).

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace qm::test {

template <typename T>
T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> value;
    auto wrapper = [&]() -> QCoro::Task<void> { value.emplace(co_await std::move(task)); };
    QCoro::waitFor(wrapper());
    return std::move(*value);
}

}  // namespace qm::test
