#include "base/byte_room.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quenlo {

void reserve_bytes(std::vector<uint8_t>& bytes, size_t room) {
  bytes.reserve(room);
#if defined(__linux__)
  constexpr uintptr_t HUGE_PAGE = uintptr_t{2} << 20;
  if (room < 2 * HUGE_PAGE) return;
  const auto begin = reinterpret_cast<uintptr_t>(bytes.data());
  const uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const uintptr_t end = (begin + room) & ~(HUGE_PAGE - 1);
  // Only a hint: where the kernel has none, the pages come as before.
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

}  // namespace quenlo
