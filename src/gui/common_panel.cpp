/*
 * Turns the shared parts of the option window's state into command-line fragments and maps the
 * jobs panel's choice to a job count. A caller builds one command string by passing it through the
 * `append_*` functions. Only `append_input_part` can fail: it writes the message for the ERROR
 * window when neither a file list nor a valid selected file is available. A clip area both narrows
 * the names a list file carries, through `list_file_names`, and adds its own `-inside` or
 * `-inside_tile` option.
 */
#include "gui/common_panel.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace tinrise {

// The label order matches `jobs_of_choice`: indices 0 to 5 are powers of two, 6 is all cores and 7
// is all cores but one.
const char* const job_choice_labels[job_choice_count] = {"run 1 job",   "run 2 jobs",       "run 4 jobs",
                                                         "run 8 jobs",  "run 16 jobs",      "run 32 jobs",
                                                         "run on all cores", "run on all-1 cores"};

namespace {

// The extensions the text reader takes, whose runs need a parse string.
bool is_text_input(const std::string& name) {
  // Only the text after the last dot counts and is compared without regard to case. "scan.TXT" and
  // "scan.txt.gz" both match; a name with no dot never does.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const char* extension = name.c_str() + dot + 1;
  for (const char* text : {"txt", "xyz", "csv", "pts", "ptx", "gz", "zip", "7z", "rar"}) {
    if (strcasecmp(extension, text) == 0) return true;
  }
  return false;
}

bool overlaps(const InputFile& file, const ClipArea& clip) {
  // A file whose header extent could not be read is kept, so a clip never drops it from the list.
  if (!file.has_bounds) return true;
  const double min_x = clip.min_x, min_y = clip.min_y;
  // A square tile takes its upper corner from the lower one plus the tile size: min_x 100 with
  // tile_size 1000 gives max_x 1100.
  const double max_x = clip.square_tile ? clip.min_x + clip.tile_size : clip.max_x;
  const double max_y = clip.square_tile ? clip.min_y + clip.tile_size : clip.max_y;
  // The bounds are treated as closed, so a file that only touches the clip edge still overlaps it.
  return file.min_x <= max_x && file.max_x >= min_x && file.min_y <= max_y && file.max_y >= min_y;
}

void append_entries(const std::vector<std::string>& entries, std::string& command) {
  for (const std::string& entry : entries) {
    // Leading blanks and dashes are stripped, so "keep_class 2" and "--keep_class 2" both become "
    // -keep_class 2". A line that is empty or all blanks and dashes adds nothing. Trailing blanks
    // are cut, and `end` can't fall before `start` because a non-blank character exists.
    const std::size_t start = entry.find_first_not_of(" \t-");
    if (start == std::string::npos) continue;
    const std::size_t end = entry.find_last_not_of(" \t");
    command += " -" + entry.substr(start, end - start + 1);
  }
}

}  // namespace

int jobs_of_choice(int choice, unsigned cores) {
  // A core count of 0 is treated as 1.
  const int all = static_cast<int>(std::max(1u, cores));
  switch (choice) {
    case 6:
      return all;
    case 7:
      // On a single core, "all-1" still runs 1 job.
      return std::max(1, all - 1);
    default:
      // Choices 0 to 5 give 1, 2, 4, 8, 16 and 32 jobs. An out-of-range choice is clamped: -2
      // gives 1 job, and 9 gives 32.
      return 1 << std::clamp(choice, 0, 5);
  }
}

std::string jobs_summary(int choice, unsigned cores) {
  const int jobs = jobs_of_choice(choice, cores);
  const int all = static_cast<int>(std::max(1u, cores));
  char text[64];
  // For example, choice 7 on 8 cores gives "7 jobs on 8 cores", and choice 0 on 1 core gives "1
  // job on 1 core".
  std::snprintf(text, sizeof(text), "%d job%s on %d core%s", jobs, jobs == 1 ? "" : "s", all, all == 1 ? "" : "s");
  return text;
}

// A single file goes through `-i` even when "process all files" is set.
bool uses_file_list(const CommonWindowState& state) { return state.process_all && state.files.size() > 1; }

std::vector<std::string> list_file_names(const CommonWindowState& state) {
  std::vector<std::string> names;
  for (const InputFile& file : state.files) {
    // When clipping is off, every file is named.
    if (!state.clip.enabled || overlaps(file, state.clip)) names.push_back(file.name);
  }
  return names;
}

std::string list_file_name(int process_id) { return "file_list." + std::to_string(process_id) + ".txt"; }

bool append_input_part(const CommonWindowState& state, int process_id, unsigned cores, std::string& command,
                       std::string& error) {
  if (uses_file_list(state)) {
    // Merging takes precedence, so a merged run never gets `-cores`. One job adds no option.
    command += " -lof " + list_file_name(process_id);
    if (state.merge) {
      command += " -merged";
    } else if (const int jobs = jobs_of_choice(state.job_choice, cores); jobs >= 2) {
      command += " -cores " + std::to_string(jobs);
    }
    return true;
  }
  // The index is checked here because -1, or a stale index, would otherwise read past `files`.
  if (state.selected < 0 || state.selected >= static_cast<int>(state.files.size())) {
    error = "no input file selected";
    return false;
  }
  const std::string& name = state.files[state.selected].name;
  command += " -i \"" + name + "\"";
  // `-iparse` and `-iskip` are added only for text inputs. An empty parse string, or a skip count
  // of 0 or less, is left out.
  if (is_text_input(name)) {
    if (!state.iparse.empty()) command += " -iparse " + state.iparse;
    if (state.iskip > 0) command += " -iskip " + std::to_string(state.iskip);
  }
  return true;
}

void append_filter_transform_clip_part(const CommonWindowState& state, std::string& command) {
  append_entries(state.filter_entries, command);
  append_entries(state.transform_entries, command);
  if (!state.clip.enabled) return;
  char text[160];
  if (state.clip.square_tile) {
    // "%.10g" keeps up to ten significant digits, so large projected coordinates such as
    // 4512345.25 come through whole.
    std::snprintf(text, sizeof(text), " -inside_tile %.10g %.10g %.10g", state.clip.min_x, state.clip.min_y,
                  state.clip.tile_size);
  } else {
    std::snprintf(text, sizeof(text), " -inside %.10g %.10g %.10g %.10g", state.clip.min_x, state.clip.min_y,
                  state.clip.max_x, state.clip.max_y);
  }
  command += text;
}

void append_output_part(const CommonWindowState& state, const char* format, std::string& command) {
  // Each of these parts is added only when its field is non-empty.
  if (!state.output_directory.empty()) command += " -odir \"" + state.output_directory + "\"";
  if (!state.output_appendix.empty()) command += " -odix \"" + state.output_appendix + "\"";
  if (!state.output_file.empty()) command += " -o \"" + state.output_file + "\"";
  // The format is glued to `-o`, so "txt" becomes " -otxt".
  if (format != nullptr) command += std::string(" -o") + format;
}

void append_projection_part(const CommonWindowState& state, std::string& command) {
  append_entries(state.projection_entries, command);
}

}  // namespace tinrise
