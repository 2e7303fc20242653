// Reading and writing a text file of one million xyzitRGB points, in points
// per second, beside the I/O floor of the same run: `wc -l` and `cat` of the
// same file. The file is generated first and then read from the page cache;
// the best of several interleaved passes counts.
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/las_reader_txt.h"
#include "formats/las_writer_txt.h"

namespace {

constexpr int point_count = 1'000'000;
constexpr int passes = 5;
// The writer and the reader take the same parse string, so the columns read back are the ones
// written.
constexpr const char* parse = "xyzitRGB";

// Seconds since the steady clock's own epoch; only differences of two calls mean anything.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds a program takes on the file, its output thrown away.
double run_seconds(const std::vector<std::string>& args) {
  // The time includes the fork, the exec and the child's start-up, not just the program's work on
  // the file.
  const double start = now();
  const pid_t pid = fork();
  if (pid == 0) {
    // In the child, stdout goes to /dev/null so that cat's output costs no terminal or pipe time.
    const int nothing = open("/dev/null", O_WRONLY);
    dup2(nothing, 1);
    std::vector<char*> argv;
    // execvp takes non-const char pointers, so the arguments are copied into strings whose data
    // can be handed over.
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only if execvp fails; _exit skips the stdio flush of buffers inherited from the
    // parent, and the parent sees 127 and stops.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal or ending with a nonzero status stops the benchmark.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "'%s' failed\n", args[0].c_str());
    std::exit(1);
  }
  return now() - start;
}

// Point format 3 with 34-byte records and 0.01 scales, so coordinates print in centimetres.
tinrise::LASheader survey_header() {
  tinrise::LASheader header;
  header.point_data_format = 3;
  header.point_data_record_length = 34;
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 0.01;
  header.x_offset = 600000;
  header.y_offset = 4800000;
  header.number_of_point_records = point_count;
  return header;
}

// Writes the points (an airborne survey's values) and returns the seconds.
double write_file(const std::string& path, const tinrise::LASheader& header) {
  tinrise::LASpoint point;
  point.init(&header, 3, 34, &header);
  tinrise::LASwriterTXT writer;
  // The generator restarts from 1 on each call, so every write produces the same file.
  std::uint32_t state = 1;
  // A 32-bit linear congruential step that wraps; the value is the top 24 bits modulo range. With
  // next(60000) - 1000, Z falls in -1000..58999, that is -10 to 589.99 at 0.01 scale.
  const auto next = [&state](std::uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  };
  // The clock starts after the point set-up and includes opening and closing the writer.
  const double start = now();
  if (!writer.open(path.c_str(), &header, parse)) std::exit(1);
  for (int i = 0; i < point_count; i++) {
    point.X = static_cast<std::int32_t>(next(100000000));
    point.Y = static_cast<std::int32_t>(next(100000000));
    point.Z = static_cast<std::int32_t>(next(60000)) - 1000;
    point.intensity = static_cast<std::uint16_t>(next(4096));
    // Times step by 2.5e-5 s, 40,000 points a second.
    point.gps_time = 245000.0 + i * 2.5e-5;
    point.rgb[0] = static_cast<std::uint16_t>(next(256));
    point.rgb[1] = static_cast<std::uint16_t>(next(256));
    point.rgb[2] = static_cast<std::uint16_t>(next(256));
    writer.put_point(point);
  }
  writer.close();
  return now() - start;
}

double read_file(const std::string& path, std::uint64_t& checksum) {
  const double start = now();
  tinrise::LASreaderTXT reader;
  if (!reader.open(path.c_str(), 0, parse)) std::exit(1);
  checksum = 0;
  int points = 0;
  while (reader.next_point()) {
    // X, intensity and blue are mixed into the sum, which main prints so the reading loop's work
    // is used.
    checksum += static_cast<std::uint32_t>(reader.point.X) ^ reader.point.intensity ^ reader.point.rgb[2];
    points++;
  }
  reader.close();
  const double seconds = now() - start;
  // The count is checked after the clock stops; any line that was not read as a point ends the
  // run.
  if (points != point_count) {
    std::fprintf(stderr, "read %d of %d points\n", points, point_count);
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("text_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "survey.txt").string();
  const std::string written = (folder / "written.txt").string();
  const tinrise::LASheader header = survey_header();
  // This untimed first write makes the file every pass reads and brings it into the page cache.
  write_file(path, header);
  const auto size = std::filesystem::file_size(path);

  double best_wc = 1e9, best_cat = 1e9, best_read = 1e9, best_write = 1e9;
  std::uint64_t checksum = 0;
  for (int pass = 0; pass < passes; pass++) {
    best_wc = std::min(best_wc, run_seconds({"wc", "-l", path}));
    best_cat = std::min(best_cat, run_seconds({"cat", path}));
    best_read = std::min(best_read, read_file(path, checksum));
    // Timed writes go to a second file, so the file being read stays as first written.
    best_write = std::min(best_write, write_file(written, header));
  }
  std::filesystem::remove_all(folder);

  // Megabytes of 1e6 bytes; a 40 MB file of one million points prints 40.0 bytes per line.
  const double mb = static_cast<double>(size) / 1e6;
  std::printf("%d points of '%s', %.1f MB of text (%.1f bytes per line), best of %d passes\n", point_count, parse,
              mb, static_cast<double>(size) / point_count, passes);
  std::printf("%-22s %8.1f ms %8.2f M lines/s %8.0f MB/s\n", "wc -l", best_wc * 1e3, point_count / best_wc / 1e6,
              mb / best_wc);
  std::printf("%-22s %8.1f ms %8.2f M lines/s %8.0f MB/s\n", "cat > /dev/null", best_cat * 1e3,
              point_count / best_cat / 1e6, mb / best_cat);
  // The factor is how many times longer than cat the reader takes on the same bytes.
  std::printf("%-22s %8.1f ms %8.2f M points/s %6.0f MB/s  (%.1f x cat)\n", "LASreaderTXT", best_read * 1e3,
              point_count / best_read / 1e6, mb / best_read, best_read / best_cat);
  std::printf("%-22s %8.1f ms %8.2f M points/s %6.0f MB/s  (%.1f x cat)\n", "LASwriterTXT", best_write * 1e3,
              point_count / best_write / 1e6, mb / best_write, best_write / best_cat);
  std::printf("(checksum %llu)\n", static_cast<unsigned long long>(checksum));
  return 0;
}
