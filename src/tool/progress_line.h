// One line on a terminal that follows a long pass: what the pass does, the
// share done, points per second and the time left. It is redrawn in place
// and cleared when the pass ends, so nothing of it stays among the tool's
// messages; where standard error is a pipe or a file it is never drawn. A
// message printed to standard error while the line is shown clears it first,
// so that the message starts a line of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace tinrise {

// -progress forces the line on, -no_progress off; by default it is drawn when
// standard error is a terminal and the run is not quiet.
enum class ProgressSetting { automatic, on, off };

bool progress_wanted(ProgressSetting setting, bool quiet);

class ProgressLine {
 public:
  explicit ProgressLine(bool enabled, std::FILE* stream = stderr);
  ~ProgressLine() { end(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Starts a pass over `total` points (0 when unknown) and draws its line.
  void begin(const char* pass, std::int64_t total);
  // Called with the points done so far, as often as every point: it looks at
  // the clock only every 65536 points and redraws at most four times a second.
  void advance(std::int64_t done) {
    if (enabled && (done & 0xFFFF) == 0 && done != 0) redraw(done);
  }
  // Clears the line; the cursor is back at the start of an empty line.
  void end();

  // The fan-out's line: how many files are done, running and failed.
  void show_files(unsigned done, unsigned running, unsigned failed, unsigned total);

  bool is_enabled() const { return enabled; }
  void set_enabled(bool value);

 private:
  using Clock = std::chrono::steady_clock;

  void redraw(std::int64_t done);
  void draw(const char* text);

  bool enabled;
  std::FILE* stream;
  const char* pass = "";
  std::int64_t total = 0;
  Clock::time_point started;
  Clock::time_point last_drawn;
};

}  // namespace tinrise
