// The text reader with several parse strings. The first byte chooses the
// reading options (and the name's extension, which the plain/PTS/PTX choice
// follows), the rest is the file.
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "options/open/las_reader_factory.h"

using namespace tinrise;

namespace {

struct TextMode {
  const char* extension;
  std::vector<std::string> options;
};

const TextMode modes[] = {
    {".txt", {"-iparse", "xyz"}},
    {".txt", {"-iparse", "xyzicrnaupt"}},
    {".txt", {"-iparse", "txyzRGBI", "-iskip", "1"}},
    {".txt", {"-iparse", "xyzHJsedhkgol"}},
    {".txt", {"-iparse", "xyz(0)(1)", "-iadd_attribute", "9", "amp", "amplitude", "-iadd_attribute", "3", "w",
              "width", "0.1", "5"}},
    {".csv", {"-iparse", "xyzE", "-itranslate_intensity", "10", "-iscale_scan_angle", "0.5"}},
    {".pts", {"-ipts", "-iparse", "xyziRGB"}},
    {".ptx", {"-iptx", "-iparse", "xyziRGB"}},
    {".ptx", {"-iptx"}},
    {".txt", {"-iparse", "xyzc", "-rescale", "0.01", "0.01", "0.01", "-reoffset", "1000", "2000", "0"}},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const TextMode& mode = modes[data[0] % std::size(modes)];
  const std::string name = fuzz::work_path(std::string("in") + mode.extension);
  fuzz::write_file(name, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  std::vector<std::string> words{"fuzz", "-i", name};
  words.insert(words.end(), mode.options.begin(), mode.options.end());
  fuzz::Arguments arguments(words);
  LASreaderFactory opener;
  if (!opener.parse(arguments.argc(), arguments.argv())) return 0;
  // Its header first (one pass over the lines), then every point.
  if (std::unique_ptr<LASreader> peeked = opener.peek_input(0)) peeked.reset();
  if (std::unique_ptr<LASreader> reader = opener.open()) fuzz::read_points(*reader);
  return 0;
}
