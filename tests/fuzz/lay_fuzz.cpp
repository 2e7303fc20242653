// The LAY reader and layered reading. The input is a point file, "@@PART@@"
// and its LAY file: the point file is opened as the tool opens it, the LAY
// file's header is checked against it, every layer is loaded and every point
// read through the layers.
#include <climits>
#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "layers/las_layered_reader.h"
#include "options/open/las_reader_factory.h"

using namespace tinrise;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts = fuzz::split_parts(data, size);
  if (parts.size() != 2) return 0;
  const std::string points = fuzz::work_path("in.las");
  fuzz::write_file(points, parts[0]);
  fuzz::write_file(fuzz::work_path("in.lay"), parts[1]);

  fuzz::Arguments arguments({"fuzz", "-i", points});
  LASreaderFactory opener;
  if (!opener.parse(arguments.argc(), arguments.argv())) return 0;
  std::unique_ptr<LASreader> reader = opener.open();
  if (!reader) return 0;
  auto layered = std::make_unique<LASlayeredReader>();
  if (layered->open(points.c_str(), reader, 65536)) {
    if (layered->load_layers(INT_MAX)) {
      fuzz::read_points(*layered);
    } else {
      reader = layered->release_inner();
      fuzz::read_points(*reader);
    }
  }
  return 0;
}
