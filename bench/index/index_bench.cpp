// What the spatial index saves on a 1% area query of a 10M-point survey, in
// one run: the query read with the LAX index beside the wall time of the
// same query read without it, for .las and .kpz.
//
//   ./build/release/bench/index/index_bench [points]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "index/las_index.h"
#include "las/io/las_reader_las.h"
#include "support/index_survey.h"
#include "support/lax_writer.h"

namespace tinrise {
namespace {

// 205 m x 205 m of the survey's 2048 m x 2048 m: 1.0% of its area.
constexpr double area[4] = {1400, 700, 1605, 905};

// One query's wall seconds, the count of points inside the rectangle and the sum of their GPS
// times; run compares the last two between the reads with and without the index.
struct Pass {
  double seconds = 0;
  std::size_t points = 0;
  double checksum = 0;
};

// The clock runs from before the open to after the close, so with an index its loading and
// attaching count in the seconds. A failed open or index load ends the whole process with status
// 1.
Pass query(const std::string& path, bool with_index) {
  const auto start = std::chrono::steady_clock::now();
  Pass pass;
  LASreaderLAS reader;
  if (!reader.open(path.c_str())) std::exit(1);
  if (with_index) {
    std::unique_ptr<LASindex> index = load_las_index(path.c_str());
    if (!index) std::exit(1);
    reader.attach_index(std::move(index));
  }
  reader.inside_rectangle(area[0], area[1], area[2], area[3]);
  while (reader.next_point()) {
    pass.points++;
    pass.checksum += reader.point.gps_time;
  }
  reader.close();
  pass.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return pass;
}

int run(std::size_t count) {
  // The process id in the name keeps two benchmarks running at once from writing over each other's
  // files.
  const std::string base = "/tmp/tinrise_index_bench_" + std::to_string(getpid());
  const std::string las = base + ".las", kpz = base + ".kpz";
  std::printf("writing a survey of %zu points as .las and .kpz with its .lax ...\n", count);
  const test::IndexSurvey survey = test::make_index_survey(count);
  const test::LaxIndex lax = test::index_survey_lax(survey);
  // The same survey goes to both paths, differing only in the last argument; one message names the
  // .las path even when the .kpz write failed.
  if (!test::write_index_survey(las, survey, 0) || !test::write_index_survey(kpz, survey, 2)) {
    std::printf("cannot write '%s'\n", las.c_str());
    return 1;
  }
  // The .lax is written under the shared base name, beside both point files.
  test::write_file_bytes(base + ".lax", test::lax_bytes(lax));
  std::printf("index: %zu cells; query -inside %g %g %g %g\n", lax.cells.size(), area[0], area[1], area[2], area[3]);
  std::printf("best of 5 interleaved passes, files in the page cache\n");
  // Starting at 1e9 lets the first load's time replace it. Each of the five loads is also checked
  // with fits against the point count before its time counts.
  double load = 1e9;
  for (int pass = 0; pass < 5; pass++) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<LASindex> index = load_las_index(las.c_str());
    std::string problem;
    if (!index || !index->fits(static_cast<std::int64_t>(count), problem)) return 1;
    load = std::min(load, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::printf("reading and checking the index (%zu bytes): %.4f s\n", test::lax_bytes(lax).size(), load);
  int status = 0;
  for (const std::string& path : {las, kpz}) {
    // Indexed by the bool: best[0] holds the read without the index, best[1] the read with it.
    Pass best[2];
    for (int pass = 0; pass < 5; pass++) {
      // Both reads run in each pass, so they see the same state of the page cache.
      for (const bool with_index : {false, true}) {
        const Pass p = query(path, with_index);
        // The first pass seeds both entries, since a default Pass has 0 seconds, which no real
        // pass would beat.
        if (pass == 0 || p.seconds < best[with_index].seconds) best[with_index] = p;
      }
    }
    // A mismatch sets the exit status but does not stop the report or the loop over the other
    // file.
    if (best[0].points != best[1].points || best[0].checksum != best[1].checksum) {
      std::printf("the index changed the points: %zu vs %zu\n", best[1].points, best[0].points);
      status = 1;
    }
    // On an evenly spread survey the share follows the area: 100,000 of 10,000,000 points prints
    // 1.00%.
    std::printf("%s: %zu points inside (%.2f%%)\n", path == las ? ".las" : ".kpz", best[1].points,
                100.0 * static_cast<double>(best[1].points) / static_cast<double>(count));
    std::printf("  without index %8.4f s\n", best[0].seconds);
    // For example 0.5000 s without and 0.0500 s with the index prints 10.0 x.
    std::printf("  with index    %8.4f s   %.1f x faster\n", best[1].seconds, best[0].seconds / best[1].seconds);
  }
  std::remove(las.c_str());
  std::remove(kpz.c_str());
  std::remove((base + ".lax").c_str());
  return status;
}

}  // namespace
}  // namespace tinrise

int main(int argc, char** argv) {
  // Ten million points unless given; strtoull turns text that is not a number into 0.
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
  return tinrise::run(count);
}
