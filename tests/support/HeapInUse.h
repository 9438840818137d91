#pragma once
// What the heap holds for this process now, for tests that bound the memory a queue keeps.

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's own count of what its allocator holds (its header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace qm::test {

inline std::int64_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return std::int64_t(__sanitizer_get_current_allocated_bytes());
#else
    return std::int64_t(mallinfo2().uordblks);
#endif
}

}  // namespace qm::test
