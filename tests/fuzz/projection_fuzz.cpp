// The projection parser over option lines: each line of the input is one
// command line's words (blank-separated), parsed as the tool parses its
// projection options; the GeoTIFF keys of the source and target projections
// are then made, and the options echoed and parsed again.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "geo/geo_projection_parser.h"

using namespace tinrise;

namespace {

void parse_line(const std::string& line, int depth) {
  std::vector<std::string> words{"fuzz"};
  std::istringstream in(line);
  for (std::string word; in >> word && words.size() < 64;) words.push_back(word);
  fuzz::Arguments arguments(words);
  GeoProjectionParser parser;
  parser.set_table_folder(TINRISE_FUZZ_EPSG_TABLES);
  if (!parser.parse(arguments.argc(), arguments.argv())) return;
  std::vector<GeoKeyEntry> keys;
  std::vector<double> doubles;
  (void)parser.get_geo_keys(keys, doubles, true);
  (void)parser.get_geo_keys(keys, doubles, false);
  if (depth == 0) parse_line(parser.echo(), 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
  int count = 0;
  for (std::string line; std::getline(lines, line) && count < 16; count++) parse_line(line, 0);
  return 0;
}
