// Decoding of compressed (.kpz) points, every compressor and item version:
// the whole file with every field, then again with only the fields of the
// ground pass (layered LAS 1.4 points skip the other layers), with seeks to
// chunk starts and into chunks.
#include <cstdint>

#include "fuzz_support.h"
#include "las/core/bytestream_array.h"
#include "las/io/las_reader_las.h"

using namespace tinrise;

namespace {

void read_once(const std::uint8_t* data, std::size_t size, std::uint32_t selective) {
  LASreaderLAS reader;
  if (!reader.open(new ByteStreamInArray(data, static_cast<std::int64_t>(size)), false, selective)) return;
  const std::int64_t count = reader.point_count;
  fuzz::read_and_seek(reader, {count / 3, 1, count - 2}, 4);
  reader.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  read_once(data, size, LASpointReader::decompress_all);
  read_once(data, size, 0x3);  // the ground pass: coordinates and classification
  return 0;
}
