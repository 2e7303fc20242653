// The multi-core fan-out: one child process of this executable per input
// file, at most `cores` at a time, each with a command line that names its
// one input and repeats every other setting of the run.
#pragma once

#include <string>
#include <vector>

namespace tinrise {

class GeoProjectionParser;
class LASreaderFactory;
class LASwriterFactory;

// One child's arguments: `text` is the argument text as shown to the user
// (names quoted where they hold blanks); `arguments` are the same pieces as
// the child receives them, unquoted, without the program.
struct CoreJob {
  std::string input_name;
  std::string text;
  std::vector<std::string> arguments;
};

// The longest argument text a child is given.
inline constexpr std::size_t max_job_text = 4095;

// Builds the job of input `index`; `file_list` names the buffered input's
// list of files (empty without one).
CoreJob make_core_job(int argc, char* argv[], const GeoProjectionParser& projection,
                      const LASreaderFactory& read_opener, const LASwriterFactory& write_opener, unsigned index,
                      const std::string& file_list);

// A child names its output after its one input, so a run whose output is
// named (a file, standard output, nowhere) cannot be split over children and
// stays in this process: the reason in the words of the warning, or null.
const char* single_output_reason(const LASwriterFactory& write_opener);

// Runs every input in a child and waits for all of them. With `progress` a
// terminal line shows how many files are done, running and failed, and the
// children's messages are relayed whole lines at a time around it. 0 when every child
// ended with status 0; 1 when a child failed, was killed or could not be
// started, or for a core count outside 1..128 (nothing started then).
int run_on_cores(int argc, char* argv[], const GeoProjectionParser& projection, const LASreaderFactory& read_opener,
                 const LASwriterFactory& write_opener, int cores, bool verbose, bool progress = false);

}  // namespace tinrise
