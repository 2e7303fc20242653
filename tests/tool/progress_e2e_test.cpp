// The progress line: drawn on a terminal (a pseudo-terminal here), never into
// a pipe or a file, and nothing else of a run's messages changes with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/terminal.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::run_on_terminal;
using test::without_progress;

// Time figures ("took 0.12 sec.", "total time 1.5 sec.") masked.
std::string masked(const std::string& text) {
  // Once a digit starts a figure, digits, '.', 'e' and '-' continue it, so "1.5e-3" is taken as
  // one figure.
  auto in_number = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == '-'; };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // A figure can only start at a digit; everything else is copied as it is.
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && in_number(text[end])) end++;
    // Only a figure followed by " sec" becomes one 'T': "took 0.12 sec." turns into "took T sec.",
    // while "60 of 100" stays the same.
    if (text.compare(end, 4, " sec") == 0) {
      out += 'T';
    } else {
      out.append(text, i, end - i);
    }
    i = end;
  }
  return out;
}

// Splits like lines_of and then sorts, so two outputs can be compared when their lines arrive in
// different orders.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

const std::string sample = std::string(TINRISE_TEST_DATA) + "/real/warsaw_small.las";

// The file a run writes: the argument after "-o".
std::string output_of(const std::vector<std::string>& args) {
  // Empty when there is no "-o" or when it is the last argument.
  const auto o = std::find(args.begin(), args.end(), "-o");
  return o != args.end() && o + 1 != args.end() ? *(o + 1) : "";
}

TEST(Progress, OnATerminalEachPassShowsItsLineAndClearsIt) {
  test::TempDir dir;
  int status = -1;
  const std::string seen = run_on_terminal({"-i", sample, "-o", dir.file("out.las")}, status);
  EXPECT_EQ(status, 0) << seen;
  EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "");
  // Each pass must start its line with a carriage return.
  for (const char* pass : {"\rreading ground points", "\rtriangulating", "\rcomputing heights"}) {
    EXPECT_NE(seen.find(pass), std::string::npos) << pass << " in " << seen;
  }
  // Cleared before the closing line, which starts at the left edge.
  EXPECT_NE(seen.find("\r\x1b[Kdone with '"), std::string::npos) << seen;
}

// For each run, the terminal's text, once the progress drawing is removed and times are masked,
// must equal what the same run writes into a pipe.
TEST(Progress, MessagesAreThoseOfAPipeApartFromTheLine) {
  test::TempDir dir;
  const std::vector<std::vector<std::string>> runs = {
      {"-i", sample, "-o", dir.file("a.las"), "-v"},
      {"-i", sample, "-o", dir.file("b.las"), "-drop_above", "30", "-v"},
      {"-i", sample, "-ground_points", sample, "-o", dir.file("c.las"), "-replace_z", "-v"},
  };
  for (const auto& args : runs) {
    int status = -1;
    const std::string terminal = run_on_terminal(args, status);
    const test::RunResult piped = test::run_binary(args);
    EXPECT_EQ(status, piped.status);
    // A pipe gets no progress drawing at all, so no carriage return.
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    EXPECT_EQ(masked(without_progress(terminal)), masked(piped.err)) << args[3];
    EXPECT_EQ(test::validate_point_file(output_of(args)), "") << output_of(args);
  }
}

// "-no_progress" and "-quiet" suppress the drawing on a terminal, and "-progress" forces it into a
// pipe; messages stay the same apart from the line.
TEST(Progress, OptionsForceItOffOnATerminalAndOnIntoAPipe) {
  test::TempDir dir;
  int status = -1;
  const std::string off = run_on_terminal({"-i", sample, "-o", dir.file("a.las"), "-no_progress"}, status);
  EXPECT_EQ(off.find('\r'), std::string::npos) << off;
  const std::string quiet = run_on_terminal({"-i", sample, "-o", dir.file("a.las"), "-quiet"}, status);
  // -quiet also removes the progress line: the terminal receives nothing at all.
  EXPECT_EQ(quiet, "");
  const test::RunResult plain = test::run_binary({"-i", sample, "-o", dir.file("b.las")});
  const test::RunResult on = test::run_binary({"-i", sample, "-o", dir.file("b.las"), "-progress"});
  EXPECT_NE(on.err.find("\rcomputing heights"), std::string::npos) << on.err;
  EXPECT_EQ(plain.err.find('\r'), std::string::npos) << plain.err;
  EXPECT_EQ(masked(without_progress(on.err)), masked(plain.err));
  EXPECT_EQ(test::validate_point_file(dir.file("a.las")), "");
  EXPECT_EQ(test::validate_point_file(dir.file("b.las")), "");
}

// With two inputs on two cores, the parent draws a per-file counter, and the children's messages
// reach the terminal as whole lines.
TEST(Progress, TheFanOutShowsFilesAndRelaysTheChildrensLinesWhole) {
  test::TempDir dir;
  const std::string second = dir.file("second.las");
  std::filesystem::copy_file(sample, second);
  const std::vector<std::string> args = {"-i", sample, second, "-odir", dir.dir(), "-odix", "_h", "-cores", "2"};
  int status = -1;
  const std::string terminal = run_on_terminal(args, status);
  EXPECT_EQ(status, 0) << terminal;
  EXPECT_NE(terminal.find("\rfiles: 0 of 2 done, 2 running"), std::string::npos) << terminal;
  // The children draw nothing themselves: their standard error is the pipe.
  EXPECT_EQ(terminal.find("\rcomputing heights"), std::string::npos) << terminal;
  // Removes the terminal run's outputs so the piped run starts from the same state.
  std::filesystem::remove(dir.file("warsaw_small_h.las"));
  std::filesystem::remove(dir.file("second_h.las"));
  const test::RunResult piped = test::run_binary(args);
  // Sorted, because the lines of the two children can interleave in either order.
  EXPECT_EQ(sorted_lines(masked(without_progress(terminal))), sorted_lines(masked(piped.err)));
  EXPECT_EQ(test::validate_point_file(dir.file("warsaw_small_h.las")), "");
  EXPECT_EQ(test::validate_point_file(dir.file("second_h.las")), "");
}

}  // namespace
}  // namespace tinrise
