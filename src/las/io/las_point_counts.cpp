/*
 * Copies a reader's tallies into an in-memory header. set_point_counts fills both the 64-bit and
 * the legacy 32-bit counters. set_counts_and_box also replaces the bounds with the inventory's
 * integer extremes turned into coordinates, while extend_box only widens them. The two header_
 * functions pick whichever counter a file actually filled.
 */
#include "las/io/las_point_counts.h"

#include <algorithm>

namespace tinrise {

void set_point_counts(LASheader& header, std::int64_t count, const std::int64_t by_return[16]) {
  // The two top bits of the format byte are masked off. Formats 6 and up keep their counts only in
  // the 64-bit fields, so their legacy counters stay 0, as do counts above 4294967295 (e.g.
  // 5000000000 in format 1) and negative counts.
  const bool new_type = (header.point_data_format & 0x3F) >= 6;
  auto legacy = [&](std::int64_t value) {
    return !new_type && value >= 0 && value <= 0xFFFFFFFFLL ? static_cast<std::uint32_t>(value) : 0u;
  };
  header.number_of_point_records = legacy(count);
  header.extended_number_of_point_records = static_cast<std::uint64_t>(count < 0 ? 0 : count);
  // by_return is indexed by return number, so element 0 is never read; only returns 1 to 5 have
  // legacy counters.
  for (int r = 1; r <= 15; r++) {
    if (r <= 5) header.number_of_points_by_return[r - 1] = legacy(by_return[r]);
    header.extended_number_of_points_by_return[r - 1] = static_cast<std::uint64_t>(by_return[r] < 0 ? 0 : by_return[r]);
  }
}

void set_counts_and_box(LASheader& header, const LASpointInventory& inventory) {
  set_point_counts(header, inventory.number_of_point_records, inventory.number_of_points_by_return);
  // An inventory that has seen no point (first still set) leaves the box as it was.
  if (inventory.first) return;
  header.min_x = header.dequantize_x(inventory.min_X);
  header.max_x = header.dequantize_x(inventory.max_X);
  header.min_y = header.dequantize_y(inventory.min_Y);
  header.max_y = header.dequantize_y(inventory.max_Y);
  header.min_z = header.dequantize_z(inventory.min_Z);
  header.max_z = header.dequantize_z(inventory.max_Z);
}

void extend_box(LASheader& header, const LASpointInventory& inventory) {
  if (inventory.first) return;
  header.min_x = std::min(header.min_x, header.dequantize_x(inventory.min_X));
  header.min_y = std::min(header.min_y, header.dequantize_y(inventory.min_Y));
  header.min_z = std::min(header.min_z, header.dequantize_z(inventory.min_Z));
  header.max_x = std::max(header.max_x, header.dequantize_x(inventory.max_X));
  header.max_y = std::max(header.max_y, header.dequantize_y(inventory.max_Y));
  header.max_z = std::max(header.max_z, header.dequantize_z(inventory.max_Z));
}

std::int64_t header_count_by_return(const LASheader& header, int r) {
  if (r < 1 || r > 15) return 0;
  const std::uint64_t extended = header.extended_number_of_points_by_return[r - 1];
  // A zero extended counter falls back to the legacy one only for returns 1 to 5, the only returns
  // that have a legacy counter.
  if (extended != 0 || r > 5) return static_cast<std::int64_t>(extended);
  return header.number_of_points_by_return[r - 1];
}

std::int64_t header_point_count(const LASheader& header) {
  // A nonzero legacy total wins; 0 means either no points or a count held only in the 64-bit
  // field.
  return header.number_of_point_records != 0 ? header.number_of_point_records
                                             : static_cast<std::int64_t>(header.extended_number_of_point_records);
}

}  // namespace tinrise
