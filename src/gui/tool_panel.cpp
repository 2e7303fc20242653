/*
 * Turns a ToolPanelState into enabling flags and into command-line options. append_tool_options
 * writes the ground choice, storage choice, classify rules, drop heights and ignored classes in
 * that order. It stops with a message at the first setting it cannot turn into an option. The two
 * tables give the text of the list items, and the index of a class list item is written as its
 * class number.
 */
#include "gui/tool_panel.h"

#include <algorithm>
#include <cstdio>

#include "common/number_text.h"

namespace tinrise {

const std::array<const char*, class_item_count> class_item_labels = {
    "",
    "unclassified (1)",
    "ground (2)",
    "low vegetation (3)",
    "mid vegetation (4)",
    "high vegetation (5)",
    "building (6)",
    "low noise (7)",
    "keypoint(8)",
    "water (9)",
    "rail (10)",
    "road surface (11)",
    "overlap (12)",
    "wire guard (13)",
    "wire conductor (14)",
    "tower (15)",
    "wire connector (16)",
    "bridge deck (17)",
    "high noise (18)",
};

const std::array<const char*, format_item_count> format_item_names = {"las", "kpz", "bin", "txt"};

namespace {

void append_format(std::string& command, const char* format, double a) {
  char text[64];
  std::snprintf(text, sizeof(text), format, a);
  command += text;
}

void append_format(std::string& command, const char* format, double a, int c) {
  char text[96];
  std::snprintf(text, sizeof(text), format, a, c);
  command += text;
}

// A drop height typed as text: empty means no limit; anything else must be a
// number, or the run would drop by a height the user never meant.
bool append_drop(const char* option, const char* label, const std::string& text, std::string& command,
                 std::string& error) {
  // Text made only of spaces and tabs counts as empty and adds no option.
  if (text.find_first_not_of(" \t") == std::string::npos) return true;
  double value = 0.0;
  if (!read_real_text(text.c_str(), value)) {
    // This gives messages such as: height below: 'abc' is not a number.
    error = std::string(label) + " '" + text + "' is not a number";
    return false;
  }
  append_format(command, option, value);
  return true;
}

}  // namespace

void set_sample_points(ToolPanelState& state, long long value) {
  // Clamping as long long before narrowing means no value wraps: 50 becomes 100000, and 30000000
  // becomes 20000000.
  state.sample_points = static_cast<int>(std::clamp<long long>(value, min_sample_points, max_sample_points));
}

ToolPanelEnabling tool_panel_enabling(const ToolPanelState& state) {
  ToolPanelEnabling enabling;
  // Each edit is enabled only while its choice is selected or its rule has a class item other than
  // 0.
  enabling.ground_file = state.ground_choice == external_ground;
  enabling.custom_classes = state.ground_choice == custom_classification;
  enabling.below_value = state.below.classification != 0;
  for (std::size_t i = 0; i < state.bands.size(); i++) enabling.band_values[i] = state.bands[i].classification != 0;
  enabling.above_value = state.above.classification != 0;
  enabling.drop_edits = state.drop_enabled;
  return enabling;
}

// On false, command may already hold options appended before the failing setting, so only the
// error is meaningful.
bool append_tool_options(const ToolPanelState& state, std::string& command, std::string& error) {
  // ground_points, the default, adds no option.
  switch (state.ground_choice) {
    case ground_and_keypoints:
      command += " -class 2 8";
      break;
    case external_ground:
      if (state.ground_file.empty()) {
        error = "no ground point / geoid file defined";
        return false;
      }
      // The file name is wrapped in double quotes so that a path with spaces stays one argument.
      command += " -ground_points \"" + state.ground_file + "\"";
      break;
    case custom_classification:
      if (state.custom_classes.find_first_not_of(" \t") == std::string::npos) {
        error = "no custom classification defined";
        return false;
      }
      // As typed, so that each number becomes its own argument.
      command += " -class " + state.custom_classes;
      break;
    default:
      break;
  }
  // store_in_user_data, the default, adds no option.
  switch (state.storage_choice) {
    case store_replace_z:
      command += " -replace_z";
      break;
    case store_as_extra_bytes:
      command += " -store_as_extra_bytes";
      break;
    case store_nothing:
      command += " -do_not_store_in_user_data";
      break;
    default:
      break;
  }
  if (state.below.classification != 0) {
    // %g prints the value briefly: below {2, -2.0} gives " -classify_below -2 2".
    append_format(command, " -classify_below %g %d", state.below.value, state.below.classification);
  }
  // Bands are written in array order, and each band is skipped while its class item is 0.
  for (const ClassifyBandRule& band : state.bands) {
    if (band.classification == 0) continue;
    char text[128];
    std::snprintf(text, sizeof(text), " -classify_between %g %g %d", band.min, band.max, band.classification);
    command += text;
  }
  if (state.above.classification != 0) {
    append_format(command, " -classify_above %g %d", state.above.value, state.above.classification);
  }
  if (state.drop_enabled) {
    // The below height is checked first, so when both texts are bad the error names the below
    // height.
    if (!append_drop(" -drop_below %g", "height below:", state.drop_below_text, command, error)) return false;
    if (!append_drop(" -drop_above %g", "height above:", state.drop_above_text, command, error)) return false;
  }
  for (int classification : state.ignore_classes) {
    // Zero entries are unused slots, and a class entered twice is written twice.
    if (classification != 0) command += " -ignore_class " + std::to_string(classification);
  }
  return true;
}

}  // namespace tinrise
