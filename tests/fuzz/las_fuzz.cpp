// The LAS reader over memory: a LAS 1.0 to 1.4 file (or a compressed one),
// every point, then seeks to the middle, the start and the last point.
#include <cstdint>

#include "fuzz_support.h"
#include "las/core/bytestream_array.h"
#include "las/io/las_reader_las.h"

using namespace tinrise;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LASreaderLAS reader;
  if (!reader.open(new ByteStreamInArray(data, static_cast<std::int64_t>(size)))) return 0;
  const std::int64_t count = reader.point_count;
  fuzz::read_and_seek(reader, {count / 2, 0, count - 1}, 3);
  reader.close();
  return 0;
}
