// The parts of the option window that every tool of the suite shares, as
// plain state: the file list, the clip area, the jobs panel, the verbose box
// and the filter, transform, output and projection editors. Each part turns
// into its fragment of the command line here, without any widget.
#pragma once

#include <string>
#include <vector>

namespace tinrise {

struct InputFile {
  std::string name;
  // The x-y extent from the file's header, when it could be read: the list
  // file of a clipped run names only the files that overlap the clip area.
  bool has_bounds = false;
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

struct ClipArea {
  bool enabled = false;
  bool square_tile = false;  // "use square tile": lower left corner and "tile size:"
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  double tile_size = 1000.0;
};

// The choices of the jobs panel, in list order.
inline constexpr int job_choice_count = 8;
extern const char* const job_choice_labels[job_choice_count];
// The number of jobs a choice stands for on a machine with `cores` cores.
int jobs_of_choice(int choice, unsigned cores);
// "%d job%s on %d core%s".
std::string jobs_summary(int choice, unsigned cores);

struct CommonWindowState {
  std::vector<InputFile> files;
  int selected = -1;  // index into files, -1 when none is selected
  bool process_all = false;
  bool merge = false;
  int job_choice = 0;
  bool verbose = false;
  std::string iparse;  // text inputs only
  int iskip = 0;
  ClipArea clip;
  // Editors: one option per entry, written without its leading '-'
  // ("keep_class 2", "translate_z 10", "epsg 32632").
  std::vector<std::string> filter_entries;
  std::vector<std::string> transform_entries;
  std::vector<std::string> projection_entries;
  std::string output_directory;
  std::string output_appendix;
  std::string output_file;
};

// Whether the run reads the file list rather than the one selected file.
bool uses_file_list(const CommonWindowState& state);
// The files a list file names: all of them, or with a clip area only those
// whose extent overlaps it (a file of unknown extent stays in).
std::vector<std::string> list_file_names(const CommonWindowState& state);
// "file_list.<process id>.txt".
std::string list_file_name(int process_id);

// " -lof ..." with -merged or -cores, or " -i ..." with the text input
// options; false with the ERROR window's message when there is no input.
bool append_input_part(const CommonWindowState& state, int process_id, unsigned cores, std::string& command,
                       std::string& error);
void append_filter_transform_clip_part(const CommonWindowState& state, std::string& command);
// `format` is the output format's extension, or null for none.
void append_output_part(const CommonWindowState& state, const char* format, std::string& command);
void append_projection_part(const CommonWindowState& state, std::string& command);

}  // namespace tinrise
