#include "tool/progress_line.h"

#include <unistd.h>

#include <cinttypes>

namespace tinrise {
namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(250);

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
  // Back to the line's start, the new text, and the rest of the old one erased.
  std::fprintf(stream, "\r%s\x1b[K", text);
  std::fflush(stream);
  shown = true;
}

void ProgressLine::end() {
  if (!shown) return;
  std::fputs("\r\x1b[K", stream);
  std::fflush(stream);
  shown = false;
}

}  // namespace tinrise
