// The real option window of the built tool on a virtual X display: it opens
// with its title, a scripted sequence of clicks and typing sets options, the
// ERROR window refuses a run without a ground file, and RUN then START on a
// real file writes what the same command writes when typed. Screenshots of
// the main states are left beside the test as artefacts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gui/tool_panel.h"
#include "gui/window_layout.h"
#include "support/run_binary.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using namespace std::chrono_literals;

constexpr char main_title[] = "tinrise - computes for each LiDAR point its height above the ground";
constexpr char no_display[] = "ERROR: cannot open the option window: no display (DISPLAY is not set)\n";

// Starts a program with exact arguments in `directory`, with DISPLAY set and
// its standard error in `error_path`; returns its process id.
pid_t start_program(const std::vector<std::string>& args, const std::string& display,
                    const std::string& directory = "", const std::string& error_path = "/dev/null",
                    int output_fd = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int quiet = open("/dev/null", O_RDWR);
    const int error = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(quiet, 0);
    dup2(output_fd >= 0 ? output_fd : quiet, 1);
    dup2(error >= 0 ? error : quiet, 2);
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Waits up to `limit` for the process to end; -1 when it did not.
int wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

// The standard output of a short program.
std::string output_of(const std::vector<std::string>& args, const std::string& display) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  const pid_t pid = start_program(args, display, "", "/dev/null", pipe_fds[1]);
  close(pipe_fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  waitpid(pid, nullptr, 0);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// An X server of its own for the test. The display number comes from the
// process id, away from the low numbers other sessions on the machine take
// first; a number that is taken makes the server end, and the next is tried.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    for (int attempt = 0; attempt < 8 && name.empty(); attempt++) {
      const int number = 200 + (static_cast<int>(getpid()) * 7 + attempt * 101) % 700;
      std::string display = ":";
      display += std::to_string(number);
      int pipe_fds[2];
      if (pipe(pipe_fds) != 0) return;
      server = start_program({"Xvfb", display, "-displayfd", std::to_string(pipe_fds[1]),
                              "-screen", "0", "1300x820x24", "-nolisten", "tcp", "-noreset"},
                             "", "", "/dev/null", -1);
      close(pipe_fds[1]);
      // Xvfb writes the display number once it accepts clients. Without
      // -noreset it would reset whenever its last client leaves, refusing
      // the tool's connection if one of the test's short xdotool calls ended
      // just before.
      std::string written;
      char c;
      while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') written += c;
      close(pipe_fds[0]);
      if (written == std::to_string(number)) {
        name = display;
      } else {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        server = -1;
      }
    }
  }
  ~VirtualDisplay() {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  std::string name;

 private:
  pid_t server = -1;
};

class OptionWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "xdotool", "import"}) {
      if (!test::has_program(program)) GTEST_SKIP() << program << " is not installed (scripts/setup.sh installs it)";
    }
  }

  // The visible window whose whole title is `title`, waited for; "" when it
  // does not appear.
  std::string find_window(const std::string& title) {
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end) {
      const std::string id =
          output_of({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, display.name);
      if (!id.empty() && id.find('\n') == std::string::npos) return id;
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }

  bool window_gone(const std::string& title) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
      if (output_of({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, display.name).empty()) {
        return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  void click(const std::string& window, int x, int y) {
    ASSERT_EQ(test::run_program({"env", "DISPLAY=" + display.name, "xdotool", "mousemove", "--sync", "--window",
                                 window, std::to_string(x), std::to_string(y), "click", "1"}),
              0);
    // Let the window handle the click before the next action.
    std::this_thread::sleep_for(100ms);
  }

  void type(const std::string& text) {
    ASSERT_EQ(test::run_program({"env", "DISPLAY=" + display.name, "xdotool", "type", "--delay", "20", text}), 0);
    std::this_thread::sleep_for(100ms);
  }

  // `window` is a window id, or "root" for the whole screen.
  void screenshot(const std::string& window, const std::string& name) {
    // A window just mapped may not have drawn itself yet.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(test::run_program({"env", "DISPLAY=" + display.name, "import", "-window", window, name}), 0);
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  }

  VirtualDisplay display;
};

// Where the tool panel's items are, with the given rollouts open.
int tool_item_y(ToolPanelItem item, std::array<bool, tool_panel_item_count> open = {}) {
  return column_item_y(tool_column_y, tool_item_heights, tool_item_body_heights, open, item);
}

constexpr int radio_x = tool_column_x + 20;

int radio_y(ToolPanelItem group, int index) {
  const int first = group == item_ground_choice ? radio_first_y : 0;
  return tool_item_y(group) + first + index * radio_height + radio_height / 2;
}

TEST(OptionWindowStart, WithoutADisplaySaysSoAndFails) {
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, no_display},
      {"", no_display},
      {":9999", "ERROR: cannot open the option window: cannot reach display ':9999'\n"},
  };
  for (const auto& [value, message] : cases) {
    if (value == nullptr) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", value, 1);
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"-gui"}}) {
      const test::RunResult result = test::run_binary(args);
      EXPECT_EQ(result.status, 1) << (value ? value : "unset");
      EXPECT_EQ(result.err, message);
    }
  }
  unsetenv("DISPLAY");
}

TEST_F(OptionWindowTest, ScriptedClicksRunTheCommandOnARealFile) {
  ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
  test::TempDir dir;
  std::filesystem::copy_file(TINRISE_TEST_DATA "/real/simple.las", dir.file("simple.las"));
  const std::string errors = dir.file("window.err");
  const pid_t tool = start_program({TINRISE_BINARY, "-gui", "-i", "simple.las"}, display.name, dir.dir(), errors);

  const std::string main_window = find_window(main_title);
  ASSERT_FALSE(main_window.empty()) << display.name << ": " << test::read_whole_file(errors);
  EXPECT_EQ(output_of({"xdotool", "getwindowname", main_window}, display.name), main_title);
  screenshot(main_window, "option_window_start.png");

  // External ground without a file: the ERROR window, and nothing runs.
  click(main_window, radio_x, radio_y(item_ground_choice, external_ground));
  click(main_window, tool_column_x + 100, tool_item_y(item_run_button) + 15);
  const std::string error_window = find_window("ERROR");
  ASSERT_FALSE(error_window.empty()) << test::read_whole_file(errors);
  screenshot(error_window, "option_window_error.png");
  click(error_window, 210, 84);
  EXPECT_TRUE(window_gone("ERROR"));

  // Custom classes "2 8", replace z, and drop nothing above 1000 m.
  click(main_window, radio_x, radio_y(item_ground_choice, custom_classification));
  click(main_window, tool_column_x + edit_x + 30, tool_item_y(item_custom_classes) + 15);
  type("2 8");
  click(main_window, radio_x, radio_y(item_storage_choice, store_replace_z));
  std::array<bool, tool_panel_item_count> open{};
  open[item_drop_points] = true;
  const int drop_y = tool_item_y(item_drop_points);
  click(main_window, tool_column_x + 100, drop_y + rollout_header_height / 2);
  click(main_window, tool_column_x + 15, drop_y + rollout_header_height + 4 + row_height / 2);
  click(main_window, tool_column_x + edit_x + 30, drop_y + rollout_header_height + 60 + row_height / 2);
  type("1000");
  screenshot(main_window, "option_window_options.png");

  click(main_window, tool_column_x + 100, tool_item_y(item_run_button, open) + 15);
  const std::string start_window = find_window("START");
  ASSERT_FALSE(start_window.empty()) << test::read_whole_file(errors);
  click(start_window, start_button_x + start_button_width / 2, start_buttons_y + row_height / 2);

  // The command runs as its own process; the window reports its end.
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (test::read_whole_file(errors).find("done with") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
  }
  screenshot("root", "option_window_run.png");
  // The window itself prints nothing; the command its one line.
  const std::string printed = test::read_whole_file(errors);
  EXPECT_EQ(printed.rfind("done with 'simple_1.kpz'. total time ", 0), 0u) << printed;
  EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
  click(main_window, 580, 764);  // <Q>UIT
  const int status = wait_for_exit(tool, 10s);
  if (status < 0) kill(tool, SIGKILL), waitpid(tool, nullptr, 0);
  EXPECT_EQ(status, 0) << test::read_whole_file(errors);

  const test::RunResult typed = test::run_binary(
      {"-i", "simple.las", "-class", "2", "8", "-replace_z", "-drop_above", "1000", "-okpz", "-o", "typed.kpz"},
      dir.dir());
  ASSERT_EQ(typed.status, 0) << typed.err;
  const std::string written = test::read_whole_file(dir.file("simple_1.kpz"));
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(test::validate_point_file(dir.file("simple_1.kpz")), "");
  EXPECT_TRUE(written == test::read_whole_file(dir.file("typed.kpz")));
}

}  // namespace
}  // namespace tinrise
