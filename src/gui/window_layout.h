// Where the option window puts its controls. The window places its widgets
// from here and the window test clicks them from here, so that a change of
// layout cannot leave the test clicking beside a control.
#pragma once

#include <array>

namespace tinrise {

inline constexpr int window_width = 1225;
inline constexpr int window_height = 790;
inline constexpr int row_height = 25;

// The tool panel: a column of items, each rollout one header high while
// closed and header plus body high while open.
inline constexpr int tool_column_x = 915;
inline constexpr int tool_column_y = 10;
inline constexpr int tool_column_width = 300;
inline constexpr int tool_column_height = 770;
inline constexpr int column_spacing = 4;
inline constexpr int rollout_header_height = 22;

enum ToolPanelItem {
  item_view_button,
  item_sample_points,
  item_separator,
  item_ground_choice,
  item_ground_file,
  item_custom_classes,
  item_storage_choice,
  item_classify_below,
  item_classify_between_1,
  item_classify_between_2,
  item_classify_between_3,
  item_classify_above,
  item_drop_points,
  item_ignore_points,
  item_format,
  item_run_button,
  tool_panel_item_count
};

// Height of each item while closed, and of each rollout's body.
inline constexpr std::array<int, tool_panel_item_count> tool_item_heights = {
    25, 25, 8, 112, 30, 30, 92, 22, 22, 22, 22, 22, 22, 22, 30, 30};
inline constexpr std::array<int, tool_panel_item_count> tool_item_body_heights = {
    0, 0, 0, 0, 0, 0, 0, 60, 88, 88, 88, 60, 90, 145, 0, 0};

// Top of an item in a column whose rollouts are open where `open` says.
template <std::size_t count>
constexpr int column_item_y(int column_y, const std::array<int, count>& heights,
                            const std::array<int, count>& body_heights, const std::array<bool, count>& open,
                            std::size_t item) {
  int y = column_y;
  for (std::size_t i = 0; i < item; i++) y += heights[i] + (open[i] ? body_heights[i] : 0) + column_spacing;
  return y;
}

// Offsets inside items the window test clicks.
inline constexpr int radio_first_y = 20;  // first radio below the group's heading
inline constexpr int radio_height = 22;
inline constexpr int edit_x = 125;        // edits sit right of their label

// The START window.
inline constexpr int start_window_width = 720;
inline constexpr int start_window_height = 240;
inline constexpr int start_button_x = 10;
inline constexpr int start_buttons_y = 170;
inline constexpr int start_button_width = 100;

}  // namespace tinrise
