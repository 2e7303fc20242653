// The index reader over memory (a LAX file, or the embedded record from
// "LASX" on), its check against point counts, and area queries that walk
// the merged runs it hands out.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "index/las_index.h"
#include "las/core/bytestream_array.h"

using namespace tinrise;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteStreamInArray stream(data, static_cast<std::int64_t>(size));
  LASindex index;
  if (!index.read(stream)) return 0;
  std::string problem;
  for (const std::int64_t count : {std::int64_t{0}, std::int64_t{1000}, static_cast<std::int64_t>(index.total)}) {
    (void)index.fits(count, problem);
  }
  if (!index.fits(static_cast<std::int64_t>(index.total), problem)) return 0;
  auto walk = [&index] {
    std::uint32_t start = 0, end = 0;
    for (int runs = 0; runs < 100000 && index.interval && index.interval->get_merged_run(start, end); runs++) {
    }
  };
  if (index.spatial) {
    const double min_x = index.spatial->min_x, min_y = index.spatial->min_y;
    const double max_x = index.spatial->max_x, max_y = index.spatial->max_y;
    const double mid_x = (min_x + max_x) / 2, mid_y = (min_y + max_y) / 2;
    if (index.query_rectangle(min_x, min_y, mid_x, mid_y)) walk();
    if (index.query_tile(static_cast<float>(mid_x), static_cast<float>(mid_y), 10.0f)) walk();
    if (index.query_circle(mid_x, mid_y, (max_x - min_x) / 4)) walk();
    if (index.query_rectangle(min_x - 1, min_y - 1, max_x + 1, max_y + 1)) walk();
  }
  return 0;
}
