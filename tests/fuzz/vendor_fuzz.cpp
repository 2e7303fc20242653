// Every vendor-format reader: Terrasolid BIN, QFIT, shapefile points, ESRI
// ASCII grids, BIL rasters (with their .hdr and .blw) and PLANS-PC DTM. The
// first byte chooses the format (and, by its high bit, -rescale/-reoffset);
// the rest is the file, and for BIL "@@PART@@" then the .hdr, "@@PART@@" then
// the .blw.
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "options/open/las_reader_factory.h"

using namespace tinrise;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const extensions[] = {".bin", ".qi", ".shp", ".asc", ".bil", ".dtm"};
  const char* extension = extensions[(data[0] & 0x7F) % std::size(extensions)];
  const bool rescaled = (data[0] & 0x80) != 0;
  const std::vector<std::string_view> parts = fuzz::split_parts(data + 1, size - 1);
  fuzz::clear_work_dir();
  const std::string name = fuzz::work_path(std::string("in") + extension);
  fuzz::write_file(name, parts[0]);
  if (parts.size() > 1) fuzz::write_file(fuzz::work_path("in.hdr"), parts[1]);
  if (parts.size() > 2) fuzz::write_file(fuzz::work_path("in.blw"), parts[2]);

  std::vector<std::string> words{"fuzz", "-i", name};
  if (rescaled) words.insert(words.end(), {"-rescale", "0.01", "0.01", "0.001", "-reoffset", "500000", "4000000", "0"});
  fuzz::Arguments arguments(words);
  LASreaderFactory opener;
  if (!opener.parse(arguments.argc(), arguments.argv())) return 0;
  if (std::unique_ptr<LASreader> reader = opener.open()) {
    fuzz::read_points(*reader);
    // A second pass, as the tool's height pass reads the input again.
    if (opener.reopen(reader.get())) fuzz::read_points(*reader, 16);
  }
  return 0;
}
