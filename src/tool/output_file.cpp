/*
 * Finishes one input's output. close_output and abandon_output remove a file that will not be
 * completed. header_describes checks a header's counters and box against the writer's inventory,
 * so settle_header patches only a header that does not match.
 */
#include "tool/output_file.h"

#include "options/open/las_reader_factory.h"
#include "options/open/las_writer_factory.h"
#include "tool/height_options.h"

namespace tinrise {

bool points_may_differ_from_header(const HeightOptions& options, const LASreaderFactory& read_opener) {
  return options.replace_z || options.drop || read_opener.uses_buffering() || read_opener.get_filter() ||
         read_opener.get_transform() || read_opener.has_area_query() || !read_opener.header_is_complete();
}

bool close_output(LASwriterFactory& write_opener, std::unique_ptr<LASwriter>& writer) {
  // has_failed is read only after close, so a failure in the final flush or point-count update
  // also counts.
  writer->close(true);
  const bool failed = writer->has_failed();
  writer.reset();
  if (failed) write_opener.discard_output();
  return !failed;
}

bool header_describes(const LASheader& header, const LASpointInventory& inventory) {
  // Only the low six bits are the point type; 0x3F masks off any flags in the upper bits.
  const int type = header.point_data_format & 0x3F;
  const bool las_1_4 = header.version_minor >= 4;
  const std::int64_t* by_return = inventory.number_of_points_by_return;
  // A legacy counter is zero where the point type has its own 64-bit ones,
  // or where the count does not fit it; otherwise it is the count.
  auto legacy_holds = [&](std::uint32_t legacy, std::int64_t count) {
    // For example, in LAS 1.4 with type 6, a legacy 0 holds for any count. With type 1 it holds
    // only for an exact match, or for a count above 4294967295.
    return legacy == count || (legacy == 0 && ((las_1_4 && type >= 6) || count > 0xFFFFFFFFLL));
  };
  if (!legacy_holds(header.number_of_point_records, inventory.number_of_point_records)) return false;
  // The inventory's by-return array is indexed by return number from 1, while the header's starts
  // at 0.
  for (int r = 1; r <= 5; r++) {
    if (!legacy_holds(header.number_of_points_by_return[r - 1], by_return[r])) return false;
  }
  if (las_1_4) {
    // What the writer puts into the 64-bit counters: the legacy value
    // where there is one.
    const std::uint64_t count = header.number_of_point_records != 0 ? header.number_of_point_records
                                                                     : header.extended_number_of_point_records;
    if (count != static_cast<std::uint64_t>(inventory.number_of_point_records)) return false;
    for (int r = 1; r <= 15; r++) {
      const std::uint64_t written = r <= 5 && header.number_of_points_by_return[r - 1] != 0
                                        ? header.number_of_points_by_return[r - 1]
                                        : header.extended_number_of_points_by_return[r - 1];
      if (written != static_cast<std::uint64_t>(by_return[r])) return false;
    }
  }
  // While first is still set the inventory has no box, so only the counts are compared.
  if (inventory.first) return true;
  return header.min_x <= header.dequantize_x(inventory.min_X) && header.dequantize_x(inventory.max_X) <= header.max_x &&
         header.min_y <= header.dequantize_y(inventory.min_Y) && header.dequantize_y(inventory.max_Y) <= header.max_y &&
         header.min_z <= header.dequantize_z(inventory.min_Z) && header.dequantize_z(inventory.max_Z) <= header.max_z;
}

void settle_header(LASwriter& writer, const LASheader& header) {
  // The patch takes counts and box from the inventory and leaves the extra bytes as they are.
  if (!header_describes(header, writer.inventory)) writer.patch_header(&header, true, false);
}

void abandon_output(LASwriterFactory& write_opener, std::unique_ptr<LASwriter>& writer) {
  writer.reset();
  write_opener.discard_output();
}

}  // namespace tinrise
