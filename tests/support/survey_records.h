// Uncompressed records of any point type that look like a survey to the
// compressed engines: coordinates that move a little from point to point,
// returns that make sense for the point type, the other bytes random.
#pragma once

#include <cstdint>
#include <cstring>

#include "support/las_bytes.h"

namespace tinrise::test {

inline Bytes make_records(int point_type, std::uint32_t record_size, std::uint32_t count) {
  std::uint32_t state = 99u + static_cast<std::uint32_t>(point_type);
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  Bytes records(std::size_t{count} * record_size);
  std::int32_t x = 100000, y = 200000, z = 5000;
  for (std::uint32_t i = 0; i < count; i++) {
    std::uint8_t* r = records.data() + std::size_t{i} * record_size;
    for (std::uint32_t b = 12; b < record_size; b++) r[b] = static_cast<std::uint8_t>(next());
    x += static_cast<std::int32_t>(next() % 200) - 60;
    y += static_cast<std::int32_t>(next() % 40) - 20;
    z += static_cast<std::int32_t>(next() % 300) - 150;
    std::memcpy(r, &x, 4);
    std::memcpy(r + 4, &y, 4);
    std::memcpy(r + 8, &z, 4);
    const std::uint32_t n = 1 + next() % (point_type >= 6 ? 15 : 7);
    const std::uint32_t k = 1 + next() % n;
    r[14] = point_type >= 6 ? static_cast<std::uint8_t>(k | n << 4)
                            : static_cast<std::uint8_t>((r[14] & 0xC0) | k | n << 3);
    r[point_type >= 6 ? 16 : 15] = static_cast<std::uint8_t>(next() % 8);  // classification
  }
  return records;
}

}  // namespace tinrise::test
