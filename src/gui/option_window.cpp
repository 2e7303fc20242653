/*
 * Builds and runs the tool's option window with FLTK: a main window with a point view, a clip
 * area, a file list, a jobs panel, shared rollouts and the tool panel, plus START, ERROR and
 * README windows. Every widget callback goes through `on`. Most callbacks call `read_controls`,
 * which copies the widgets into `CommonWindowState` and `ToolPanelState` and then re-applies which
 * edits are enabled. VIEW and RUN assemble a command and show it in the START window, where it can
 * be edited. START writes the list file, spawns the command through `CommandRunner`, and polls it
 * from a timer every 0.1 s until `command_ended` removes the list file. Only one command runs at a
 * time.
 */
#include "gui/option_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Text_Display.H>
#include <FL/x.H>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "gui/command_assembly.h"
#include "common/executable_folder.h"
#include "common/number_text.h"
#include "gui/command_runner.h"
#include "gui/point_view.h"
#include "gui/rollout_column.h"
#include "gui/window_layout.h"

namespace tinrise {
namespace {

constexpr char window_title[] = "tinrise - computes for each LiDAR point its height above the ground";
// Points drawn of each loaded file: enough to see the terrain, few enough to
// turn the view smoothly.
constexpr std::size_t view_points = 200000;

// Identifiers of the tool panel's control events.
enum ControlEvent {
  event_view = 0,
  event_run = 1,
  // Only the values of view and run are acted on. Every other event falls to `control_event`'s
  // default, which only re-applies enabling, so those numbers just need to differ from 0 and 1 and
  // from the browse event.
  event_ground_choice = 160,
  event_ground_browse = 161,
  event_below_class = 162,
  event_band_1_class = 163,
  event_band_2_class = 165,
  event_band_3_class = 167,
  event_above_class = 169,
  event_drop_box = 171,
};

// The toolkit ends the process on a fatal error such as a display it cannot
// reach, and there is no way back from here: one clear line and status 1
// instead of its own message.
void fatal_toolkit_error(const char* format, ...) {
  // Longer messages are cut to 511 characters.
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  // 18 is the length of "Can't open display", so this matches any message that begins with it.
  if (std::strncmp(text, "Can't open display", 18) == 0) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "ERROR: cannot open the option window: cannot reach display '%s'\n", display ? display : "");
  } else {
    std::fprintf(stderr, "ERROR: the option window failed: %s\n", text);
  }
  std::exit(1);
}

double input_number(const Fl_Input* input) {
  // Empty or non-numeric text gives 0. Trailing text is ignored, so "12abc" reads as 12.
  return std::strtod(input->value(), nullptr);
}

std::vector<std::string> input_lines(const Fl_Input_* input) {
  std::vector<std::string> lines;
  std::istringstream text(input->value());
  // A last line without a newline is still read, and a trailing newline adds no empty line. Empty
  // lines that remain are skipped later by the command assembly.
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

void set_active(Fl_Widget* widget, bool active) {
  if (active) {
    widget->activate();
  } else {
    widget->deactivate();
  }
}

// An item's position in the list is the class value `read_controls` stores, so the items must
// follow `class_item_labels` exactly.
Fl_Choice* make_class_list(int x, int y, int w, const char* label) {
  auto* list = new Fl_Choice(x, y, w, row_height, label);
  for (const char* item : class_item_labels) {
    // An empty label would make an unselectable item: the "off" item shows
    // as a blank.
    list->add(*item ? item : " ");
  }
  list->value(0);
  return list;
}

class OptionWindow {
 public:
  explicit OptionWindow(const std::vector<std::string>& input_names);
  int run();

 private:
  // Callbacks: `on` keeps the handler alive as long as the window.
  void on(Fl_Widget* widget, std::function<void()> handler);
  void build_view_and_files();
  void build_common_rollouts();
  void build_tool_panel();
  void build_start_window();
  void build_error_window();
  void control_event(int event);
  void apply_enabling();
  void read_controls();
  void add_file(const std::string& name);
  void select_file(int index);
  void update_view();
  void update_jobs();
  void show_error(const std::string& message);
  void open_start_window(const AssembledCommand& command);
  void start_command();
  void command_ended(int status, const std::string& message);
  void show_readme();
  void browse_files();
  void browse_ground_file();
  void browse_output_directory();
  bool blocked_by_other_window();
  static void poll_command(void* data);
  void quit();

  // Each handler sits in its own heap block, so its address stays fixed when the vector grows.
  // Each widget holds that raw address as its callback data.
  std::vector<std::unique_ptr<std::function<void()>>> handlers;
  ToolPanelState tool;
  CommonWindowState common;
  std::vector<std::unique_ptr<PointSample>> samples;
  // This is fixed at construction. The file choosers open here, the list file is written here and
  // the command runs here.
  const std::string start_directory;
  // This is at least 1, because `hardware_concurrency` may report 0.
  const unsigned cores;

  std::unique_ptr<Fl_Double_Window> window;
  PointView* view = nullptr;
  Fl_Hold_Browser* file_list = nullptr;
  Fl_Multiline_Output* summary = nullptr;
  Fl_Check_Button* clip_square = nullptr;
  Fl_Float_Input* clip_edits[4] = {};
  Fl_Float_Input* clip_tile_size = nullptr;
  Fl_Choice* jobs = nullptr;
  Fl_Box* jobs_text = nullptr;
  Fl_Round_Button* selected_only = nullptr;
  Fl_Round_Button* process_all = nullptr;
  Fl_Check_Button* merge = nullptr;
  Fl_Check_Button* verbose = nullptr;
  Fl_Box* status = nullptr;
  Fl_Multiline_Input* filter_editor = nullptr;
  Fl_Multiline_Input* transform_editor = nullptr;
  Fl_Multiline_Input* projection_editor = nullptr;
  Fl_Check_Button* overlay_clip = nullptr;
  Fl_Input* output_directory = nullptr;
  Fl_Input* output_appendix = nullptr;
  Fl_Input* output_file = nullptr;
  Fl_Input* iparse = nullptr;
  Fl_Int_Input* iskip = nullptr;

  Fl_Int_Input* sample_points = nullptr;
  Fl_Round_Button* ground_choices[4] = {};
  Fl_Input* ground_file = nullptr;
  Fl_Button* ground_browse = nullptr;
  Fl_Input* custom_classes = nullptr;
  Fl_Round_Button* storage_choices[4] = {};
  Fl_Choice* below_class = nullptr;
  Fl_Float_Input* below_value = nullptr;
  Fl_Choice* band_classes[3] = {};
  Fl_Float_Input* band_min[3] = {};
  Fl_Float_Input* band_max[3] = {};
  Fl_Choice* above_class = nullptr;
  Fl_Float_Input* above_value = nullptr;
  Fl_Check_Button* drop_box = nullptr;
  Fl_Input* drop_below = nullptr;
  Fl_Input* drop_above = nullptr;
  Fl_Choice* ignore_classes[5] = {};
  Fl_Choice* format = nullptr;

  std::unique_ptr<Fl_Double_Window> start_window;
  Fl_Multiline_Input* start_text = nullptr;
  Fl_Button* start_button = nullptr;
  Fl_Box* start_status = nullptr;
  // The command text as assembled. `start_command` compares the edited text with it to report
  // manual edits.
  std::string start_original;
  // The last assembled command. Its list file is written only when START is pressed.
  AssembledCommand pending;
  CommandRunner runner;
  // The list file of the command now running. It is removed when the command ends, and is empty
  // when no command runs or the command has no list.
  std::string running_list_file;

  std::unique_ptr<Fl_Double_Window> error_window;
  Fl_Box* error_text = nullptr;
  // `Fl_Box::label` keeps only the pointer, so the text must live here while the ERROR window
  // shows it.
  std::string error_message;
  // Members are destroyed in reverse order, so `readme_window` and its display go before the
  // buffer they point to.
  std::unique_ptr<Fl_Text_Buffer> readme_text;
  std::unique_ptr<Fl_Double_Window> readme_window;
};

// The build order matters. New FLTK widgets join the current group, so `window->end()` must come
// before the START and ERROR windows are made, or they would be nested in the main window. Files
// are added only once `file_list` and the view exist.
OptionWindow::OptionWindow(const std::vector<std::string>& input_names)
    : start_directory(std::filesystem::current_path().string()),
      cores(std::max(1u, std::thread::hardware_concurrency())) {
  window = std::make_unique<Fl_Double_Window>(window_width, window_height, window_title);
  // The main window's own callback, fired when it is closed, ends the program.
  on(window.get(), [this] { quit(); });
  build_view_and_files();
  build_common_rollouts();
  build_tool_panel();
  window->end();
  build_start_window();
  build_error_window();
  for (const std::string& name : input_names) add_file(name);
  // Then the view, the jobs text and the enabled edits are brought in line with the starting
  // state.
  if (!common.files.empty()) select_file(0);
  update_view();
  update_jobs();
  apply_enabling();
}

void OptionWindow::on(Fl_Widget* widget, std::function<void()> handler) {
  handlers.push_back(std::make_unique<std::function<void()>>(std::move(handler)));
  // A captureless lambda can serve as the C callback. It calls the stored function through the
  // data pointer.
  widget->callback([](Fl_Widget*, void* data) { (*static_cast<std::function<void()>*>(data))(); },
                   handlers.back().get());
}

void OptionWindow::build_view_and_files() {
  // `PointView` is a group. Ending it and reopening the main window makes the following widgets
  // children of the window rather than of the view.
  view = new PointView(10, 10, 620, 340);
  view->end();
  window->begin();
  const char* view_buttons[] = {"Reset", "Rotate", "Move", "Zoom"};
  for (int i = 0; i < 4; i++) {
    auto* button = new Fl_Button(10 + i * 85, 355, 80, row_height, view_buttons[i]);
    // Reset is a plain button; the other three are radio buttons, with Rotate set at the start. `i
    // - 1` assumes `PointView::Mode` lists rotate, move and zoom in the buttons' order.
    if (i > 0) button->type(FL_RADIO_BUTTON);
    if (i == 1) button->value(1);
    on(button, [this, i] {
      if (i == 0) view->reset();
      if (i > 0) view->set_mode(static_cast<PointView::Mode>(i - 1));
    });
  }
  status = new Fl_Box(355, 355, 275, row_height);
  status->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);

  auto* clip = new Fl_Group(10, 400, 620, 70, "clip input");
  clip->box(FL_ENGRAVED_BOX);
  clip->align(FL_ALIGN_TOP_LEFT);
  auto* pick = new Fl_Button(15, 405, 60, row_height, "pick");
  auto* disable = new Fl_Button(80, 405, 60, row_height, "disable");
  const char* corner_labels[] = {"min x:", "min y:", "max x:", "max y:"};
  for (int i = 0; i < 4; i++) {
    // A 2-by-2 grid: `i % 2` picks the column and `i / 2` the row. Min x and max x share the left
    // column, min y and max y the right one.
    clip_edits[i] = new Fl_Float_Input(190 + (i % 2) * 170, 405 + (i / 2) * 30, 120, row_height, corner_labels[i]);
    // The callback fires on every keystroke, so the state and the clip overlay follow the typing.
    clip_edits[i]->when(FL_WHEN_CHANGED);
    on(clip_edits[i], [this] { read_controls(); });
  }
  clip_square = new Fl_Check_Button(490, 405, 135, row_height, "use square tile");
  on(clip_square, [this] { read_controls(); });
  // "tile size:" stands in for max x and max y while a square tile is used.
  clip_tile_size = new Fl_Float_Input(555, 435, 70, row_height, "tile size:");
  clip_tile_size->value("1000");
  clip_tile_size->when(FL_WHEN_CHANGED);
  on(clip_tile_size, [this] { read_controls(); });
  clip->end();
  // Pick uses the selected file's header extent, else the extent of what the view shows. When
  // neither exists, the edits and the clip state stay as they were.
  on(pick, [this] {
    // The extent of the selected file (or of everything shown) to start from.
    double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    if (common.selected >= 0 && common.files[common.selected].has_bounds) {
      const InputFile& file = common.files[common.selected];
      min_x = file.min_x, min_y = file.min_y, max_x = file.max_x, max_y = file.max_y;
    } else if (!view->extent(min_x, min_y, max_x, max_y)) {
      return;
    }
    const double values[] = {min_x, min_y, max_x, max_y};
    for (int i = 0; i < 4; i++) {
      char text[64];
      std::snprintf(text, sizeof(text), "%.10g", values[i]);
      clip_edits[i]->value(text);
    }
    // Only pick turns clipping on and only disable turns it off. Typing numbers alone never
    // enables it.
    common.clip.enabled = true;
    read_controls();
  });
  on(disable, [this] {
    common.clip.enabled = false;
    read_controls();
  });

  window->begin();
  file_list = new Fl_Hold_Browser(10, 495, 300, 185, "files");
  file_list->align(FL_ALIGN_TOP_LEFT);
  // Browser lines count from 1 and 0 means no line, so no selection becomes -1.
  on(file_list, [this] { select_file(file_list->value() - 1); });
  summary = new Fl_Multiline_Output(320, 495, 310, 185, "selected file");
  summary->align(FL_ALIGN_TOP_LEFT);
  auto* add = new Fl_Button(10, 685, 95, row_height, "add ...");
  on(add, [this] { browse_files(); });
  auto* remove = new Fl_Button(110, 685, 95, row_height, "remove");
  // `files` and `samples` are parallel, so both are erased at the same index. The browser line is
  // that index plus 1.
  on(remove, [this] {
    if (common.selected < 0) return;
    common.files.erase(common.files.begin() + common.selected);
    samples.erase(samples.begin() + common.selected);
    file_list->remove(common.selected + 1);
    // The same index now points at the next file, or at the last one when the removed file was
    // last. With 3 files, removing index 2 gives min(2, 1) = 1; removing the only file gives -1.
    select_file(std::min(common.selected, static_cast<int>(common.files.size()) - 1));
    update_view();
    update_jobs();
  });
  iparse = new Fl_Input(320 + 60, 685, 90, row_height, "iparse:");
  iparse->when(FL_WHEN_CHANGED);
  on(iparse, [this] { read_controls(); });
  iskip = new Fl_Int_Input(520 + 40, 685, 70, row_height, "iskip:");
  iskip->when(FL_WHEN_CHANGED);
  on(iskip, [this] { read_controls(); });

  // Radio buttons exclude each other within their parent group, so "selected file only" and
  // "process all files" must share this group.
  auto* job_panel = new Fl_Group(10, 720, 620, 60);
  jobs = new Fl_Choice(10, 722, 150, row_height);
  for (const char* label : job_choice_labels) jobs->add(label);
  jobs->value(0);
  // `update_jobs` reads the choice, process-all and merge together, so any of the three triggers
  // it.
  on(jobs, [this] { update_jobs(); });
  jobs_text = new Fl_Box(165, 722, 170, row_height);
  jobs_text->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  selected_only = new Fl_Round_Button(340, 722, 140, row_height, "selected file only");
  selected_only->type(FL_RADIO_BUTTON);
  selected_only->value(1);
  process_all = new Fl_Round_Button(485, 722, 140, row_height, "process all files");
  process_all->type(FL_RADIO_BUTTON);
  on(selected_only, [this] { update_jobs(); });
  on(process_all, [this] { update_jobs(); });
  merge = new Fl_Check_Button(10, 752, 180, row_height, "merge files into one");
  on(merge, [this] { update_jobs(); });
  verbose = new Fl_Check_Button(200, 752, 100, row_height, "verbose");
  on(verbose, [this] { read_controls(); });
  auto* readme = new Fl_Button(420, 752, 100, row_height, "README");
  on(readme, [this] { show_readme(); });
  auto* quit = new Fl_Button(530, 752, 100, row_height, "<Q>UIT");
  quit->shortcut('q');
  // The local button `quit` hides the member function here, hence `this->`.
  on(quit, [this] { this->quit(); });
  job_panel->end();
}

void OptionWindow::build_common_rollouts() {
  window->begin();
  auto* column = new RolloutColumn(640, 10, 265, 770);
  const int w = column->item_width();
  const int x = column->x();

  Fl_Group* body = column->begin_rollout("browse ...", 40);
  auto* browse = new Fl_Button(x + 5, body->y() + 8, w - 10, row_height, "add input files ...");
  on(browse, [this] { browse_files(); });
  body->end();
  // A rollout's body sits inside the rollout's own group. Ending both returns later widgets to the
  // column.
  body->parent()->end();

  // The lambda captures by reference and is used only while building, while `column`, `x` and `w`
  // still exist.
  const auto editor = [&](const char* label, const char* hint, Fl_Multiline_Input*& input) {
    Fl_Group* group = column->begin_rollout(label, 120);
    auto* note = new Fl_Box(x + 5, group->y() + 4, w - 10, 20, hint);
    note->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    note->labelsize(12);
    input = new Fl_Multiline_Input(x + 5, group->y() + 26, w - 10, 88);
    input->when(FL_WHEN_CHANGED);
    on(input, [this] { read_controls(); });
    group->end();
    group->parent()->end();
  };
  editor("filter ...", "one option a line, e.g. keep_class 2 8", filter_editor);
  editor("transform ...", "one option a line, e.g. translate_z 10", transform_editor);
  editor("projection ...", "one option a line, e.g. epsg 32632", projection_editor);

  body = column->begin_rollout("overlays ...", 35);
  overlay_clip = new Fl_Check_Button(x + 5, body->y() + 5, w - 10, row_height, "show clip area in view");
  overlay_clip->value(1);
  on(overlay_clip, [this] { read_controls(); });
  body->end();
  body->parent()->end();

  body = column->begin_rollout("output ...", 100);
  output_directory = new Fl_Input(x + 75, body->y() + 5, w - 110, row_height, "directory:");
  auto* directory_browse = new Fl_Button(x + w - 32, body->y() + 5, 27, row_height, "...");
  on(directory_browse, [this] { browse_output_directory(); });
  output_appendix = new Fl_Input(x + 75, body->y() + 35, w - 80, row_height, "appendix:");
  output_file = new Fl_Input(x + 75, body->y() + 65, w - 80, row_height, "file name:");
  // Output edits take effect as they are typed; nothing else reads them.
  for (Fl_Input* input : {output_directory, output_appendix, output_file}) {
    input->when(FL_WHEN_CHANGED);
    on(input, [this] { read_controls(); });
  }
  body->end();
  body->parent()->end();
  column->end();
}

void OptionWindow::build_tool_panel() {
  window->begin();
  auto* column = new RolloutColumn(tool_column_x, tool_column_y, tool_column_width, tool_column_height);
  const int x = column->x();
  const int w = column->item_width();
  const auto item = [&](ToolPanelItem which) { return column->begin_item(tool_item_heights[which]); };

  Fl_Group* group = item(item_view_button);
  auto* view_button = new Fl_Button(x, group->y(), w, row_height, "VIEW");
  on(view_button, [this] { control_event(event_view); });
  group->end();

  group = item(item_sample_points);
  sample_points = new Fl_Int_Input(x + edit_x, group->y(), w - edit_x, row_height, "sample points:");
  sample_points->value(std::to_string(default_sample_points).c_str());
  sample_points->when(FL_WHEN_CHANGED);
  on(sample_points, [this] { read_controls(); });
  group->end();

  group = item(item_separator);
  auto* line = new Fl_Box(x, group->y() + 3, w, 2);
  line->box(FL_ENGRAVED_BOX);
  group->end();

  group = item(item_ground_choice);
  auto* heading = new Fl_Box(x, group->y(), w, 18, "compute height above");
  heading->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  const char* ground_labels[] = {"ground points", "ground and keypoints", "external ground/geoid",
                                 "custom classification"};
  for (int i = 0; i < 4; i++) {
    ground_choices[i] =
        new Fl_Round_Button(x + 10, group->y() + radio_first_y + i * radio_height, w - 10, radio_height,
                            ground_labels[i]);
    ground_choices[i]->type(FL_RADIO_BUTTON);
    // All four choices fire the same event. Through `control_event` this reads the controls and
    // then enables the ground file or the custom classes to match the choice.
    on(ground_choices[i], [this] { control_event(event_ground_choice); });
  }
  ground_choices[0]->value(1);
  group->end();

  group = item(item_ground_file);
  group->box(FL_ENGRAVED_BOX);
  ground_file = new Fl_Input(x + 40, group->y() + 3, w - 80, row_height - 1, "file:");
  ground_file->when(FL_WHEN_CHANGED);
  on(ground_file, [this] { read_controls(); });
  ground_browse = new Fl_Button(x + w - 35, group->y() + 3, 30, row_height - 1, "...");
  on(ground_browse, [this] { control_event(event_ground_browse); });
  group->end();

  group = item(item_custom_classes);
  custom_classes = new Fl_Input(x + edit_x, group->y() + 3, w - edit_x, row_height, "custom classes:");
  custom_classes->when(FL_WHEN_CHANGED);
  on(custom_classes, [this] { read_controls(); });
  group->end();

  group = item(item_storage_choice);
  const char* storage_labels[] = {"store in user data", "replace z", "store as extra bytes", "none"};
  for (int i = 0; i < 4; i++) {
    storage_choices[i] =
        new Fl_Round_Button(x + 10, group->y() + i * radio_height, w - 10, radio_height, storage_labels[i]);
    storage_choices[i]->type(FL_RADIO_BUTTON);
    on(storage_choices[i], [this] { read_controls(); });
  }
  storage_choices[0]->value(1);
  group->end();

  // Each edit starts from the value `tool` holds, written with "%g", so the widgets and the state
  // agree before the first `read_controls`.
  const auto value_edit = [&](int y, const char* label, float value) {
    auto* input = new Fl_Float_Input(x + 60, y, 90, row_height, label);
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    input->value(text);
    input->when(FL_WHEN_CHANGED);
    on(input, [this] { read_controls(); });
    return input;
  };
  const auto rollout = [&](ToolPanelItem which, const char* label) {
    return column->begin_rollout(label, tool_item_body_heights[which]);
  };

  group = rollout(item_classify_below, "classify below ...");
  below_class = make_class_list(x + 60, group->y() + 4, w - 65, "class:");
  on(below_class, [this] { control_event(event_below_class); });
  below_value = value_edit(group->y() + 32, "below", tool.below.value);
  group->end();
  group->parent()->end();

  const ToolPanelItem band_items[] = {item_classify_between_1, item_classify_between_2, item_classify_between_3};
  const int band_events[] = {event_band_1_class, event_band_2_class, event_band_3_class};
  for (int i = 0; i < 3; i++) {
    group = rollout(band_items[i], "classify between ...");
    band_classes[i] = make_class_list(x + 60, group->y() + 4, w - 65, "class:");
    const int event = band_events[i];
    // `event` is captured by value because the loop variable changes.
    on(band_classes[i], [this, event] { control_event(event); });
    band_min[i] = value_edit(group->y() + 32, "between", tool.bands[i].min);
    band_max[i] = value_edit(group->y() + 60, "and", tool.bands[i].max);
    group->end();
    group->parent()->end();
  }

  group = rollout(item_classify_above, "classify above ...");
  above_class = make_class_list(x + 60, group->y() + 4, w - 65, "class:");
  on(above_class, [this] { control_event(event_above_class); });
  above_value = value_edit(group->y() + 32, "above", tool.above.value);
  group->end();
  group->parent()->end();

  group = rollout(item_drop_points, "drop points ...");
  drop_box = new Fl_Check_Button(x + 5, group->y() + 4, w - 10, row_height, "drop points with");
  on(drop_box, [this] { control_event(event_drop_box); });
  drop_below = new Fl_Float_Input(x + edit_x, group->y() + 32, 90, row_height, "height below:");
  drop_above = new Fl_Float_Input(x + edit_x, group->y() + 60, 90, row_height, "height above:");
  for (Fl_Input* input : {drop_below, drop_above}) {
    input->when(FL_WHEN_CHANGED);
    on(input, [this] { read_controls(); });
  }
  group->end();
  group->parent()->end();

  group = rollout(item_ignore_points, "ignore points ...");
  for (int i = 0; i < 5; i++) {
    // Five class lists stacked 28 pixels apart; each stores its item index in
    // `tool.ignore_classes`.
    ignore_classes[i] = make_class_list(x + 60, group->y() + 4 + i * 28, w - 65, "class:");
    on(ignore_classes[i], [this] { read_controls(); });
  }
  group->end();
  group->parent()->end();

  group = item(item_format);
  format = new Fl_Choice(x + edit_x, group->y() + 3, 90, row_height, "format:");
  for (const char* name : format_item_names) format->add(name);
  format->value(tool.format);
  on(format, [this] { read_controls(); });
  group->end();

  group = item(item_run_button);
  auto* run_button = new Fl_Button(x, group->y() + 3, w, row_height, "RUN");
  run_button->labelfont(FL_HELVETICA_BOLD);
  on(run_button, [this] { control_event(event_run); });
  group->end();
  column->end();
}

void OptionWindow::build_start_window() {
  start_window = std::make_unique<Fl_Double_Window>(start_window_width, start_window_height, "START");
  // The command text stays editable, so it can be changed before START.
  start_text = new Fl_Multiline_Input(10, 10, start_window_width - 20, 150);
  start_text->wrap(1);
  start_button = new Fl_Button(start_button_x, start_buttons_y, start_button_width, row_height, "START");
  on(start_button, [this] { start_command(); });
  auto* copy = new Fl_Button(start_button_x + 110, start_buttons_y, start_button_width, row_height, "COPY");
  // Destination 1 puts the text on the clipboard rather than the selection.
  on(copy, [this] { Fl::copy(start_text->value(), static_cast<int>(std::strlen(start_text->value())), 1); });
  auto* cancel = new Fl_Button(start_button_x + 220, start_buttons_y, start_button_width, row_height, "CANCEL");
  on(cancel, [this] { start_window->hide(); });
  on(start_window.get(), [this] { start_window->hide(); });
  start_status = new Fl_Box(10, 205, start_window_width - 20, row_height);
  start_status->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  start_window->end();
  // Non-modal: the window stays above the main window without blocking it.
  start_window->set_non_modal();
}

void OptionWindow::build_error_window() {
  error_window = std::make_unique<Fl_Double_Window>(420, 110, "ERROR");
  error_text = new Fl_Box(10, 10, 400, 50);
  error_text->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  auto* close = new Fl_Button(160, 72, 100, row_height, "CLOSE");
  on(close, [this] { error_window->hide(); });
  error_window->end();
  error_window->set_non_modal();
}

bool OptionWindow::blocked_by_other_window() {
  // Only the ERROR window blocks here. An open START window is checked only by VIEW and RUN.
  if (error_window->shown()) {
    std::fprintf(stderr, "WARNING: close ERROR window first ... \n");
    return true;
  }
  return false;
}

void OptionWindow::control_event(int event) {
  // Controls are read first, so the assembled command and the enabling see the widgets as they are
  // now.
  if (blocked_by_other_window()) return;
  read_controls();
  switch (event) {
    case event_view:
    case event_run: {
      // This keeps the command shown in START from being replaced under the user.
      if (start_window->shown()) {
        std::fprintf(stderr, "WARNING: start or cancel current START window first ...\n");
        return;
      }
      // The process id names this window's list file.
      const int process_id = static_cast<int>(getpid());
      AssembledCommand command = event == event_run ? assemble_run_command(common, tool, process_id, cores)
                                                    : assemble_view_command(common, tool, process_id, cores);
      // A refused command only opens the ERROR window; no START window is shown.
      if (command.refused()) {
        show_error(command.error);
        return;
      }
      open_start_window(command);
      return;
    }
    case event_ground_browse:
      browse_ground_file();
      return;
    default:
      apply_enabling();
      return;
  }
}

void OptionWindow::read_controls() {
  std::int64_t points = 0;
  // Sample points change only when `read_integer_text` accepts the text; otherwise the previous
  // count stays.
  if (read_integer_text(sample_points->value(), points)) set_sample_points(tool, points);
  for (int i = 0; i < 4; i++) {
    // In each radio set only one button is on, so the loop finds one index per set.
    if (ground_choices[i]->value()) tool.ground_choice = i;
    if (storage_choices[i]->value()) tool.storage_choice = i;
  }
  tool.ground_file = ground_file->value();
  tool.custom_classes = custom_classes->value();
  tool.below = {below_class->value(), static_cast<float>(input_number(below_value))};
  for (int i = 0; i < 3; i++) {
    tool.bands[i] = {band_classes[i]->value(), static_cast<float>(input_number(band_min[i])),
                     static_cast<float>(input_number(band_max[i]))};
  }
  tool.above = {above_class->value(), static_cast<float>(input_number(above_value))};
  tool.drop_enabled = drop_box->value() != 0;
  tool.drop_below_text = drop_below->value();
  tool.drop_above_text = drop_above->value();
  for (int i = 0; i < 5; i++) tool.ignore_classes[i] = ignore_classes[i]->value();
  tool.format = format->value();

  common.verbose = verbose->value() != 0;
  common.iparse = iparse->value();
  // `atoi` gives 0 for empty or non-numeric text, and a count of 0 adds no `-iskip`.
  common.iskip = std::atoi(iskip->value());
  common.clip.square_tile = clip_square->value() != 0;
  common.clip.min_x = input_number(clip_edits[0]);
  common.clip.min_y = input_number(clip_edits[1]);
  common.clip.max_x = input_number(clip_edits[2]);
  common.clip.max_y = input_number(clip_edits[3]);
  common.clip.tile_size = input_number(clip_tile_size);
  common.filter_entries = input_lines(filter_editor);
  common.transform_entries = input_lines(transform_editor);
  common.projection_entries = input_lines(projection_editor);
  common.output_directory = output_directory->value();
  common.output_appendix = output_appendix->value();
  common.output_file = output_file->value();
  // The view gets a copy with `enabled` masked by the overlay box. Hiding the overlay never turns
  // off clipping in the command.
  ClipArea shown = common.clip;
  shown.enabled = shown.enabled && overlay_clip->value();
  view->set_clip(shown);
  apply_enabling();
}

void OptionWindow::apply_enabling() {
  // Enabling follows the state, not the widgets, so it is correct only after `read_controls`.
  const ToolPanelEnabling enabling = tool_panel_enabling(tool);
  set_active(ground_file, enabling.ground_file);
  set_active(ground_browse, enabling.ground_file);
  set_active(custom_classes, enabling.custom_classes);
  set_active(below_value, enabling.below_value);
  for (int i = 0; i < 3; i++) {
    set_active(band_min[i], enabling.band_values[i]);
    set_active(band_max[i], enabling.band_values[i]);
  }
  set_active(above_value, enabling.above_value);
  set_active(drop_below, enabling.drop_edits);
  set_active(drop_above, enabling.drop_edits);
  // With a square tile, the tile size is editable and max x and max y are greyed out.
  set_active(clip_tile_size, common.clip.square_tile);
  set_active(clip_edits[2], !common.clip.square_tile);
  set_active(clip_edits[3], !common.clip.square_tile);
}

void OptionWindow::add_file(const std::string& name) {
  auto sample = std::make_unique<PointSample>();
  load_point_sample(name, view_points, *sample);
  // Each file gets one sample, pushed with its bounds, so `files` and `samples` keep the same
  // indices.
  common.files.push_back(sample->bounds);
  samples.push_back(std::move(sample));
  file_list->add(name.c_str());
}

void OptionWindow::select_file(int index) {
  common.selected = index >= 0 && index < static_cast<int>(common.files.size()) ? index : -1;
  file_list->value(common.selected + 1);
  summary->value(common.selected >= 0 ? samples[common.selected]->summary.c_str() : "");
}

void OptionWindow::update_view() {
  std::vector<const PointSample*> shown;
  for (const auto& sample : samples) shown.push_back(sample.get());
  view->set_samples(shown);
}

void OptionWindow::update_jobs() {
  common.job_choice = jobs->value();
  common.process_all = process_all->value() != 0;
  common.merge = merge->value() != 0;
  // The summary is a temporary string, so the label is copied.
  jobs_text->copy_label(jobs_summary(common.job_choice, cores).c_str());
}

void OptionWindow::show_error(const std::string& message) {
  error_message = message;
  error_text->label(error_message.c_str());
  error_window->show();
}

void OptionWindow::open_start_window(const AssembledCommand& command) {
  pending = command;
  start_original = command.text;
  start_text->value(command.text.c_str());
  start_status->label("");
  // While a command runs, START is greyed out. `command_ended` enables it again.
  if (runner.running()) {
    // One command at a time: this one can start once the last has ended.
    start_button->deactivate();
    start_status->label("the last command is still running ...");
  } else {
    start_button->activate();
  }
  start_window->show();
}

void OptionWindow::start_command() {
  if (runner.running()) return;
  const std::string text = start_text->value();
  // A manual edit is only reported on stderr; the edited text is what runs.
  if (text != start_original) std::fprintf(stderr, "command was manually edited. new command:\n%s\n", text.c_str());
  // The list file must exist before the command starts, because the command reads it.
  if (!write_list_file(start_directory, pending)) {
    show_error("cannot write '" + pending.list_file + "'");
    return;
  }
  std::string message;
  if (!runner.start(text, start_directory, message)) {
    std::fprintf(stderr, "WARNING: %s\n", message.c_str());
    start_status->copy_label(message.c_str());
    // When the start fails, the list file just written is removed.
    if (!pending.list_file.empty()) std::remove((start_directory + "/" + pending.list_file).c_str());
    return;
  }
  // This is kept apart from `pending`, which a later VIEW or RUN may replace while the command
  // still runs.
  running_list_file = pending.list_file;
  start_button->deactivate();
  start_status->label("running ...");
  status->label("command running ...");
  window->cursor(FL_CURSOR_WAIT);
  Fl::add_timeout(0.1, poll_command, this);
}

void OptionWindow::poll_command(void* data) {
  auto* self = static_cast<OptionWindow*>(data);
  int status = 0;
  std::string message;
  // `poll` is true once the command has ended; otherwise the timer runs again 0.1 s later.
  if (self->runner.poll(status, message)) {
    self->command_ended(status, message);
  } else {
    Fl::repeat_timeout(0.1, poll_command, data);
  }
}

// The exit status is not used. The one-line message goes to both the START status and the main
// status line.
void OptionWindow::command_ended(int, const std::string& message) {
  if (!running_list_file.empty()) std::remove((start_directory + "/" + running_list_file).c_str());
  running_list_file.clear();
  start_status->copy_label(message.c_str());
  status->copy_label(message.c_str());
  start_button->activate();
  window->cursor(FL_CURSOR_DEFAULT);
}

void OptionWindow::show_readme() {
  if (blocked_by_other_window()) return;
  // Beside the program in a build tree; an installed program has it among
  // the documentation of its prefix.
  const std::string folder = executable_folder();
  // The warning names only this first path, even when the fallback also fails.
  const std::string name = folder + "/tinrise_README.txt";
  std::ifstream file(name);
  if (!file) file.open(folder + "/../share/doc/tinrise/README.md");
  if (!file) {
    std::fprintf(stderr, "WARNING: cannot open '%s' ... \n", name.c_str());
    return;
  }
  std::ostringstream text;
  text << file.rdbuf();
  // The window is built on first use and kept; the text is read again each time.
  if (!readme_window) {
    readme_window = std::make_unique<Fl_Double_Window>(700, 600, "README");
    readme_text = std::make_unique<Fl_Text_Buffer>();
    auto* display = new Fl_Text_Display(5, 5, 690, 590);
    display->buffer(readme_text.get());
    display->textfont(FL_COURIER);
    readme_window->resizable(display);
    readme_window->end();
  }
  readme_text->text(text.str().c_str());
  readme_window->show();
}

void OptionWindow::browse_files() {
  if (blocked_by_other_window()) return;
  Fl_File_Chooser chooser(start_directory.c_str(), "Point files (*.{las,kpz,bin,qi,txt,xyz,csv,shp,asc,bil})",
                          Fl_File_Chooser::MULTI, "browse for input files ...");
  chooser.show();
  while (chooser.shown()) Fl::wait();
  const int before = static_cast<int>(common.files.size());
  // Chosen names count from 1; null entries are skipped.
  for (int i = 1; i <= chooser.count(); i++) {
    if (chooser.value(i) != nullptr) add_file(chooser.value(i));
  }
  // Only when files were added is the first new file selected and the view and jobs refreshed.
  if (static_cast<int>(common.files.size()) > before) {
    select_file(before);
    update_view();
    update_jobs();
  }
}

void OptionWindow::browse_ground_file() {
  const char* name = fl_file_chooser("browse for ground point or geoid file ...",
                                     "Ground files (*.{las,kpz,bin,shp,txt,asc,bil})", start_directory.c_str());
  // A null name means the chooser was cancelled; the field keeps its text.
  if (name == nullptr) return;
  ground_file->value(name);
  read_controls();
}

void OptionWindow::browse_output_directory() {
  const char* name = fl_dir_chooser("browse for output directory ...", start_directory.c_str());
  // A null name means the chooser was cancelled.
  if (name == nullptr) return;
  output_directory->value(name);
  read_controls();
}

// Ends the event loop: every window of ours closes. A command still running
// goes on to its end on its own.
void OptionWindow::quit() {
  // The timer is removed so no poll fires after the event loop ends.
  Fl::remove_timeout(poll_command, this);
  if (readme_window) readme_window->hide();
  error_window->hide();
  start_window->hide();
  // `Fl::run` returns once every window is hidden.
  window->hide();
}

int OptionWindow::run() {
  window->show();
  Fl::run();
  // The result is always 0. A failure to reach the display exits through `fatal_toolkit_error`
  // with status 1.
  return 0;
}

}  // namespace

int run_option_window(const std::vector<std::string>& input_names) {
  const char* display = std::getenv("DISPLAY");
  // This is checked before the toolkit tries the display, so a missing `DISPLAY` gets its own
  // message and status 1.
  if (display == nullptr || *display == '\0') {
    std::fprintf(stderr, "ERROR: cannot open the option window: no display (DISPLAY is not set)\n");
    return 1;
  }
  // The handler is set before the display is opened, so a failure there goes through it.
  Fl::fatal = fatal_toolkit_error;
  fl_open_display();
  Fl::scheme("gtk+");
  // The window lives on the stack for the whole event loop.
  OptionWindow window(input_names);
  return window.run();
}

}  // namespace tinrise

#if defined(__SANITIZE_ADDRESS__)
// The toolkit's font library keeps its font cache until the process ends and
// offers no way to release it that the toolkit calls; the leak checker of the
// sanitizer build must not count that cache as our leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// This keeps the list of suppressed leaks out of the sanitizer's report.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
