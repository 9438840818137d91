#pragma once
// One list made of several, in order: for tables whose cases are built from parts.

#include <initializer_list>
#include <vector>

namespace qm::test {

template <typename T>
std::vector<T> joined(std::initializer_list<std::vector<T>> parts)
{
    std::vector<T> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace qm::test
