#pragma once
// Room made once for a large buffer of bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenlo {

// Room for `room` bytes. Room of megabytes (a take) asks the kernel for huge pages where it has
// them: it is then mapped 2 MiB at a time rather than 4 KiB, which spares the thousands of page
// faults that otherwise cost as much as a good part of a download.
void reserve_bytes(std::vector<uint8_t>& bytes, size_t room);

}  // namespace quenlo
