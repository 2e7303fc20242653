// The tool's whole driver in-process: `tinrise -i file -o out` with one of
// several option sets, chosen by the first byte; the rest is the input file,
// and after "@@PART@@" the LAY file for the sets that read layers. Every call
// starts from a fresh folder and the random sequence's start, as a new
// process would.
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "common/random.h"
#include "fuzz_support.h"
#include "tool/driver.h"

using namespace tinrise;

namespace {

struct OptionSet {
  const char* input_extension;
  const char* output_name;  // null: no -o
  std::vector<std::string> options;
};

const OptionSet option_sets[] = {
    {".las", "out.las", {}},
    {".kpz", "out.kpz", {"-replace_z"}},
    {".las", "out.las", {"-store_precise_as_extra_bytes", "-threads", "2"}},
    {".las", "out.kpz", {"-classify_between", "0.5", "2", "3", "-drop_above", "40", "-ignore_class", "7"}},
    {".las", nullptr, {"-classify_below", "0.5", "7", "-olay"}},
    {".kpz", "out.las", {"-ilay", "-drop_below", "1"}},
    {".las", "out.las", {"-inside", "0", "0", "1000000", "1000000", "-store_as_extra_bytes"}},
    {".txt", "out.txt", {"-iparse", "xyzc", "-oparse", "xyzu"}},
    {".las", "out.las", {"-class", "2", "8", "-drop_between", "0", "0.1", "-quiet"}},
    {".las", "out.bin", {"-keep_class", "1", "2", "-stored"}},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const OptionSet& set = option_sets[data[0] % std::size(option_sets)];
  const std::vector<std::string_view> parts = fuzz::split_parts(data + 1, size - 1);
  fuzz::clear_work_dir();
  const std::string input = fuzz::work_path(std::string("in") + set.input_extension);
  fuzz::write_file(input, parts[0]);
  if (parts.size() > 1) fuzz::write_file(fuzz::work_path("in.lay"), parts[1]);

  std::vector<std::string> words{"tinrise", "-i", input};
  if (set.output_name) words.insert(words.end(), {"-o", fuzz::work_path(set.output_name)});
  words.insert(words.end(), set.options.begin(), set.options.end());
  fuzz::Arguments arguments(words);
  random_seed(1);
  const int status = run_tool(arguments.argc(), arguments.argv());
  if (status != 0 && status != 1) __builtin_trap();  // a run ends with 0 or 1, nothing else
  return 0;
}
