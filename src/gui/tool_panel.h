// The height tool's own panel of the option window as plain state: what each
// control holds, which controls are enabled, and the command-line options the
// panel adds. No widget lives here, so all of it is testable without a display.
#pragma once

#include <array>
#include <string>

namespace tinrise {

inline constexpr int default_sample_points = 5000000;
inline constexpr int min_sample_points = 100000;
inline constexpr int max_sample_points = 20000000;

// Items of every class list: item 0 (empty label) leaves the rule off.
inline constexpr int class_item_count = 19;
extern const std::array<const char*, class_item_count> class_item_labels;

// Items of the "format:" list, also the output options' extensions.
inline constexpr int format_item_count = 4;
extern const std::array<const char*, format_item_count> format_item_names;

enum GroundChoice { ground_points = 0, ground_and_keypoints = 1, external_ground = 2, custom_classification = 3 };
enum StorageChoice { store_in_user_data = 0, store_replace_z = 1, store_as_extra_bytes = 2, store_nothing = 3 };

struct ClassifyRule {
  int classification = 0;  // a class list item: 0 is off
  float value = 0.0f;
};

struct ClassifyBandRule {
  int classification = 0;
  float min = 0.0f;
  float max = 0.0f;
};

struct ToolPanelState {
  int sample_points = default_sample_points;
  int ground_choice = ground_points;
  std::string ground_file;
  std::string custom_classes;
  int storage_choice = store_in_user_data;
  ClassifyRule below{0, -2.0f};
  std::array<ClassifyBandRule, 3> bands{{{0, 0.5f, 2.0f}, {0, 2.0f, 5.0f}, {0, 5.0f, 100.0f}}};
  ClassifyRule above{0, 100.0f};
  bool drop_enabled = false;
  std::string drop_below_text;
  std::string drop_above_text;
  std::array<int, 5> ignore_classes{};
  int format = 1;  // "kpz"
};

// The edit accepts any number; the state keeps it inside the allowed range.
void set_sample_points(ToolPanelState& state, long long value);

struct ToolPanelEnabling {
  bool ground_file = false;  // the "file:" edit and its "..." button
  bool custom_classes = false;
  bool below_value = false;
  std::array<bool, 3> band_values{};
  bool above_value = false;
  bool drop_edits = false;
};

ToolPanelEnabling tool_panel_enabling(const ToolPanelState& state);

// Appends the panel's options to `command`. False, with the ERROR window's
// message in `error`, when the panel cannot make a command.
bool append_tool_options(const ToolPanelState& state, std::string& command, std::string& error);

}  // namespace tinrise
