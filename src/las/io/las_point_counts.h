// Point counts and bounding box written into an in-memory header from what a
// reader actually delivered: used by the readers that combine or store other
// readers, whose headers must describe the points they hand out.
#pragma once

#include <cstdint>

#include "las/core/las_header.h"
#include "las/io/las_writer.h"

namespace tinrise {

// Sets the 64-bit counts and the legacy 32-bit counters (0 where they cannot
// hold the count or the point type has none), total and by return 1 to 15.
void set_point_counts(LASheader& header, std::int64_t count, const std::int64_t by_return[16]);

// The counts and the x, y, z box of the points an inventory saw, in the
// header's own quantization.
void set_counts_and_box(LASheader& header, const LASpointInventory& inventory);

// Extends the header's x, y, z box over the points an inventory saw.
void extend_box(LASheader& header, const LASpointInventory& inventory);

// The 64-bit count of points with return number r (1 to 15) that a header
// announces: the extended counter where the file has one, else the legacy one.
std::int64_t header_count_by_return(const LASheader& header, int r);

// The header's total count: legacy counter, else the extended one.
std::int64_t header_point_count(const LASheader& header);

}  // namespace tinrise
