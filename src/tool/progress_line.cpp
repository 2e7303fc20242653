#include "tool/progress_line.h"

#include <unistd.h>

#include <cinttypes>
#include <mutex>

namespace tinrise {
namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(250);

// The line on standard error is shared by the whole process: the line drawn
// last and not cleared yet, and the lock that keeps drawing it apart from the
// messages that threads of the readers may print meanwhile.
std::mutex line_mutex;
const ProgressLine* drawn_line = nullptr;
std::FILE* drawn_stream = nullptr;  // where drawn_line is
std::FILE* terminal = nullptr;      // standard error as the process started with it
std::FILE* routed = nullptr;        // what stderr is once messages go through write_message
bool message_pending = false;       // a message's text ended before its line end

// Standard error as every message sees it once a line may be drawn there: a
// message first clears the line, so that it starts at the left edge instead
// of running on after the line's text; the line comes back at its next
// redraw. Each message is passed on at once.
ssize_t write_message(void*, const char* data, std::size_t size) {
  std::lock_guard<std::mutex> lock(line_mutex);
  if (drawn_line != nullptr && drawn_stream == terminal) {
    std::fputs("\r\x1b[K", terminal);
    drawn_line = nullptr;
  }
  const std::size_t written = std::fwrite(data, 1, size, terminal);
  std::fflush(terminal);
  if (written > 0) message_pending = data[written - 1] != '\n';
  return static_cast<ssize_t>(written);  // 0 reports the failure
}

// Once per process, before any line is drawn (and before the threads that
// read the input start): standard error becomes the stream above. A line is
// drawn on the stream underneath; `stream` is changed to it where it was
// given as stderr after the change.
void route_messages_around_the_line(std::FILE*& stream) {
  static std::once_flag once;
  if (stream == routed && routed != nullptr) stream = terminal;
  if (stream != stderr) return;
  std::call_once(once, [] {
    cookie_io_functions_t io{};
    io.write = write_message;
    std::FILE* messages = fopencookie(nullptr, "w", io);
    if (messages == nullptr) return;
    std::setvbuf(messages, nullptr, _IONBF, 0);
    terminal = stderr;
    routed = messages;
    stderr = messages;
  });
}

// "12 s", "4 min 05 s", "2 h 03 min".
void format_duration(double seconds, char* text, std::size_t size) {
  const auto whole = static_cast<std::int64_t>(seconds + 0.5);
  if (whole < 60) {
    std::snprintf(text, size, "%" PRId64 " s", whole);
  } else if (whole < 3600) {
    std::snprintf(text, size, "%" PRId64 " min %02" PRId64 " s", whole / 60, whole % 60);
  } else {
    std::snprintf(text, size, "%" PRId64 " h %02" PRId64 " min", whole / 3600, whole / 60 % 60);
  }
}

}  // namespace

ProgressLine::ProgressLine(bool enabled, std::FILE* stream) : enabled(enabled), stream(stream) {
  if (enabled) route_messages_around_the_line(stream);
}

void ProgressLine::set_enabled(bool value) {
  enabled = value;
  if (enabled) route_messages_around_the_line(stream);
}

bool progress_wanted(ProgressSetting setting, bool quiet) {
  if (setting != ProgressSetting::automatic) return setting == ProgressSetting::on;
  return !quiet && isatty(STDERR_FILENO) == 1;
}

void ProgressLine::begin(const char* pass_name, std::int64_t points) {
  if (!enabled) return;
  pass = pass_name;
  total = points;
  started = last_drawn = Clock::now();
  draw(pass);
}

void ProgressLine::redraw(std::int64_t done) {
  const Clock::time_point now = Clock::now();
  if (now - last_drawn < redraw_interval) return;
  last_drawn = now;
  const double seconds = std::chrono::duration<double>(now - started).count();
  const double rate = seconds > 0.0 ? done / seconds : 0.0;
  char text[160];
  if (total > 0 && done <= total) {
    char left[32] = "";
    if (rate > 0.0) format_duration((total - done) / rate, left, sizeof(left));
    std::snprintf(text, sizeof(text), "%s: %d%%, %.2f M points/s, %s left", pass,
                  static_cast<int>(100.0 * done / total), rate / 1e6, left);
  } else {
    std::snprintf(text, sizeof(text), "%s: %.1f M points, %.2f M points/s", pass, done / 1e6, rate / 1e6);
  }
  draw(text);
}

void ProgressLine::show_files(unsigned done, unsigned running, unsigned failed, unsigned total_files) {
  if (!enabled) return;
  char text[160];
  if (failed > 0) {
    std::snprintf(text, sizeof(text), "files: %u of %u done, %u running, %u failed", done, total_files, running, failed);
  } else {
    std::snprintf(text, sizeof(text), "files: %u of %u done, %u running", done, total_files, running);
  }
  draw(text);
}

void ProgressLine::draw(const char* text) {
  std::lock_guard<std::mutex> lock(line_mutex);
  // Not over a message whose line is not complete yet.
  if (message_pending) return;
  // Back to the line's start, the new text, and the rest of the old one erased.
  std::fprintf(stream, "\r%s\x1b[K", text);
  std::fflush(stream);
  drawn_line = this;
  drawn_stream = stream;
}

void ProgressLine::end() {
  std::lock_guard<std::mutex> lock(line_mutex);
  if (drawn_line != this) return;
  std::fputs("\r\x1b[K", stream);
  std::fflush(stream);
  drawn_line = nullptr;
}

}  // namespace tinrise
