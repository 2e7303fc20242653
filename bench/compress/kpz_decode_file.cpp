// Decoding of one existing .kpz (or LAS) file through the LAS reader, as the
// ground read of a run takes its records: on one thread, then with its
// chunks decoded on two. Prints wall and processor time and points per
// second for each, best of three. Usage: kpz_decode_file file.kpz [threads
// [runs]]: only that many threads, best of that many runs (1 1 under callgrind).
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "las/io/las_reader_las.h"

using namespace tinrise;

namespace {

double processor_seconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: kpz_decode_file file.kpz [threads [runs]]\n");
    return 1;
  }
  const std::vector<unsigned> thread_counts =
      argc > 2 ? std::vector<unsigned>{static_cast<unsigned>(std::atoi(argv[2]))} : std::vector<unsigned>{1u, 2u};
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  for (unsigned threads : thread_counts) {
    double best_wall = 1e30, best_cpu = 0;
    std::int64_t points = 0;
    for (int repeat = 0; repeat < runs; repeat++) {
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = processor_seconds();
      LASreaderLAS reader;
      reader.decoding_threads = threads;
      if (!reader.open(argv[1])) {
        std::fprintf(stderr, "ERROR: cannot read '%s'\n", argv[1]);
        return 1;
      }
      std::vector<std::uint8_t> record(static_cast<std::size_t>(reader.point.point_size > 0 ? reader.point.point_size : 1));
      points = 0;
      while (reader.read_record_bytes(record.data())) points++;
      reader.close();
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (wall < best_wall) {
        best_wall = wall;
        best_cpu = processor_seconds() - cpu_start;
      }
    }
    std::printf("%u thread%s: %lld points in %.3f s wall, %.3f s CPU: %.2f M points/s\n", threads,
                threads > 1 ? "s" : "", static_cast<long long>(points), best_wall, best_cpu, points / best_wall / 1e6);
  }
  return 0;
}
