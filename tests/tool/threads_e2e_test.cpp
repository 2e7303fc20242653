// The height pass on several threads writes exactly what the single-threaded
// pass writes: the same output bytes and the same messages, for LAS and .kpz
// input and output (whose chunks the threads encode), every storage mode,
// dropping and classifying, and the random filter and transform that reseed
// the shared generator for every point (so that the TIN's insertion draws
// depend on exactly when each point is read).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/las_bytes.h"
#include "support/las_files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::run_binary;

// A survey whose non-ground points exercise every case of the location
// order: inside triangles, on ground vertices (after which a walk starts at
// the vertex's own triangle), on the
// vertical lines through ground points (on edges), and outside the ground's
// hull; more than 10000 ground points, so that the TIN's insertion ring swaps
// with draws even when a random fraction is kept.
std::vector<test::TestPoint> survey() {
  std::uint32_t state = 12345;
  auto next = [&state](int range) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
  };
  std::vector<test::TestPoint> ground, points;
  for (int i = 0; i < 20000; i++) {
    const double x = 1000.0 + next(15000) * 0.01, y = 2000.0 + next(15000) * 0.01;
    ground.push_back({x, y, 100.0 + 0.02 * (x - 1000.0) + next(50) * 0.01, 2});
  }
  std::size_t g = 0;
  for (int i = 0; i < 20000; i++) {
    const int what = next(10);
    const test::TestPoint& near = ground[static_cast<std::size_t>(next(20000))];
    if (what == 0) {  // on a ground vertex
      points.push_back({near.x, near.y, near.z + 2.0, 5});
    } else if (what == 1) {  // on the vertical line through a ground point
      points.push_back({near.x, near.y + next(40) * 0.01 - 0.2, near.z + 1.0, 1});
    } else if (what == 2) {  // outside the hull
      points.push_back({980.0 + next(19000) * 0.01, 1990.0 + next(300) * 0.01, 104.0, 1});
    } else {
      points.push_back({1000.0 + next(15000) * 0.01, 2000.0 + next(15000) * 0.01, 100.0 + next(2000) * 0.01, 1});
    }
    if (g < ground.size()) points.push_back(ground[g++]);
  }
  return points;
}

// The messages with every time figure ("took 0.25 sec.") replaced by '#'.
std::string masked(const std::string& err) {
  std::string text;
  std::size_t from = 0;
  for (std::size_t at = err.find(" sec", from); at != std::string::npos; at = err.find(" sec", from)) {
    std::size_t start = at;
    while (start > from && std::strchr("0123456789.e+-", err[start - 1]) != nullptr) start--;
    text += err.substr(from, start - from) + "#";
    from = at;
    text += err.substr(from, 4);
    from += 4;
  }
  return text + err.substr(from);
}

// A run on `threads` threads that writes `output`: its exit status, and its
// messages (time figures masked) followed by the output's bytes.
std::pair<int, std::string> heights_run(const std::string& input, const std::string& output, const char* threads,
                                        const std::vector<std::string>& options = {}) {
  std::vector<std::string> args = {"-i", input, "-o", output, "-v", "-threads", threads};
  args.insert(args.end(), options.begin(), options.end());
  const auto result = run_binary(args);
  if (result.status == 0) {
    EXPECT_EQ(test::validate_point_file(output), "") << input << " on " << threads << " threads";
  }
  return std::make_pair(result.status, masked(result.err) + test::read_whole_file(output));
}

struct BlockSize {  // the pass's block of points, small to cross many block edges
  explicit BlockSize(const char* points) { setenv("TINRISE_BLOCK_POINTS", points, 1); }
  ~BlockSize() { unsetenv("TINRISE_BLOCK_POINTS"); }
};

TEST(Threads, EveryThreadCountWritesWhatTheSingleThreadedPassWrites) {
  test::TempDir dir;
  const std::string las = dir.file("survey.las");
  ASSERT_TRUE(test::write_las(las, survey()));
  const std::string kpz = dir.file("survey.kpz");
  // Chunks of 3000 points: the threads decode many of them side by side.
  ASSERT_EQ(run_binary({"-i", las, "-o", kpz, "-threads", "1", "-quiet", "-chunk_size", "3000"}).status, 0);
  EXPECT_EQ(test::validate_point_file(kpz), "");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-store_as_extra_bytes"},
      {"-store_precise_as_extra_bytes"},
      {"-replace_z"},
      {"-drop_below", "0.5", "-drop_above", "15", "-classify_between", "1", "3", "4", "-vv"},
      {"-keep_random_fraction", "0.8", "-store_precise_as_extra_bytes"},
      {"-translate_raw_xy_at_random", "2", "2", "-store_precise_as_extra_bytes"},
      {"-keep_random_fraction", "0.9", "7", "-translate_raw_xy_at_random", "1", "1", "-drop_between", "1", "2"},
  };
  struct Variant {
    const char* threads;
    const char* block;
  };
  const Variant variants[] = {{"2", "37"}, {"4", "1000"}, {"3", "11"}};
  // .kpz output in chunks of 1500 points: the threads encode many of them
  // side by side, and the last one is short.
  const std::vector<std::string> kpz_output = {"-chunk_size", "1500"};
  for (const std::string& input : {las, kpz}) {
    for (const std::string output : {"out.las", "out.kpz"}) {
      const bool compressed = output == "out.kpz";
      for (auto options : cases) {
        if (compressed) options.insert(options.end(), kpz_output.begin(), kpz_output.end());
        std::string what = input + " to " + output;
        for (const std::string& option : options) what += " " + option;
        SCOPED_TRACE(what);
        auto run = [&](const char* threads) { return heights_run(input, dir.file(output), threads, options); };
        const auto single = run("1");
        ASSERT_EQ(single.first, 0) << single.second.substr(0, 500);
        for (const Variant& variant : variants) {
          if (compressed && variant.threads != std::string("2")) continue;
          BlockSize block(variant.block);
          const auto several = run(variant.threads);
          EXPECT_EQ(several.first, 0) << variant.threads;
          EXPECT_TRUE(several.second == single.second) << variant.threads << " threads, blocks of " << variant.block;
        }
      }
    }
  }
}

// With the height only in the user data, and uncompressed output of the
// input's items, the threads pass each record on as stored but for its user
// data byte: the bytes must be those that reading each record into a point
// and writing the point give, for every point type (LAS 1.4 records are
// converted on their way through a point), LAS and .kpz input (whose
// records the first read keeps for the second), and input that ends before
// the header's count.
TEST(Threads, RecordsPassedOnAsStoredAreThoseThePointsGive) {
  test::TempDir dir;
  const int base_sizes[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
  for (int type = 0; type <= 10; type++) {
    SCOPED_TRACE("point type " + std::to_string(type));
    const std::string las = dir.file("records.las");
    const int length = base_sizes[type] + 3;
    ASSERT_TRUE(test::write_las(las, survey(), type, length, [type](LASheader& h) {
      if (type < 6) return;
      h.version_minor = 4;
      h.header_size = 375;
      h.offset_to_point_data = 375;
    }));
    // Every byte but x, y, z and the class at random (a LAS 1.4 class of 32
    // and above too, a legacy class byte's flag bits), the ground kept.
    std::string bytes = test::read_whole_file(las);
    std::uint32_t start, state = 99u + static_cast<std::uint32_t>(type);
    std::memcpy(&start, bytes.data() + 96, 4);
    const bool extended = type >= 6;
    for (std::size_t at = start; at + length <= bytes.size(); at += static_cast<std::size_t>(length)) {
      const std::uint8_t kept_class = static_cast<std::uint8_t>(bytes[at + (extended ? 16 : 15)]);
      for (int b = 12; b < length; b++) {
        state = state * 1103515245u + 12345u;
        bytes[at + static_cast<std::size_t>(b)] = static_cast<char>(state >> 23);
      }
      std::uint8_t& class_byte = reinterpret_cast<std::uint8_t&>(bytes[at + (extended ? 16 : 15)]);
      if (kept_class == 2) {
        class_byte = extended ? 2 : static_cast<std::uint8_t>((class_byte & 0xE0) | 2);
      } else if ((extended ? class_byte : (class_byte & 31)) == 2) {
        class_byte ^= 1;
      }
    }
    {
      std::FILE* file = std::fopen(las.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
    }
    const std::string kpz = dir.file("records.kpz");
    ASSERT_EQ(run_binary({"-i", las, "-o", kpz, "-threads", "1", "-quiet", "-chunk_size", "700"}).status, 0);
    EXPECT_EQ(test::validate_point_file(kpz), "");
    // The last 2000.5 records gone: the header promises more than there are.
    const std::string cut = dir.file("cut.las");
    {
      std::FILE* file = std::fopen(cut.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size() - 2000 * static_cast<std::size_t>(length) - length / 2, file);
      std::fclose(file);
    }
    const std::string kpz_bytes = test::read_whole_file(kpz);
    const std::string cut_kpz = dir.file("cut.kpz");
    {
      std::FILE* file = std::fopen(cut_kpz.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fwrite(kpz_bytes.data(), 1, kpz_bytes.size() * 3 / 4, file);
      std::fclose(file);
    }
    for (const std::string& input : {las, kpz, cut, cut_kpz}) {
      SCOPED_TRACE(input);
      auto run = [&](const char* threads) { return heights_run(input, dir.file("out.las"), threads); };
      const auto single = run("1");
      if (input == cut) {
        EXPECT_NE(single.second.find("WARNING: end-of-file after"), std::string::npos);
      }
      if (input != cut_kpz) {
        ASSERT_EQ(single.first, 0) << single.second.substr(0, 500);
      }
      BlockSize block("37");
      EXPECT_TRUE(run("2") == single);
      // The .kpz records of the first read are kept in a temporary file for
      // the second; without a folder for it the input is decoded again.
      const char* tmpdir = std::getenv("TMPDIR");
      const std::string kept_tmpdir = tmpdir ? tmpdir : "";
      setenv("TMPDIR", "/nonexistent/folder/for/tinrise", 1);
      const auto unkept = run("2");
      if (tmpdir) {
        setenv("TMPDIR", kept_tmpdir.c_str(), 1);
      } else {
        unsetenv("TMPDIR");
      }
      EXPECT_TRUE(unkept == single);
    }
    // Compressed output takes the records too, and its threads encode them.
    for (const std::string& input : {las, kpz, cut}) {
      SCOPED_TRACE(input + " to .kpz");
      auto run = [&](const char* threads) {
        return heights_run(input, dir.file("out.kpz"), threads, {"-chunk_size", "900"});
      };
      const auto single = run("1");
      ASSERT_EQ(single.first, 0) << single.second.substr(0, 500);
      BlockSize block("37");
      EXPECT_TRUE(run("2") == single);
    }
  }
}

// The threads decode every layer of LAS 1.4 .kpz chunks in the ground read
// (whose records are kept for the height pass), where the reader alone
// decodes only the ground's layers. A chunk whose intensity layer is damaged
// then fails there and not on one thread: the messages, and where the run
// fails, must still be the single-threaded ones.
TEST(Threads, ALayerTheGroundDoesNotNeedFailsWhereItFailsOnOneThread) {
  test::TempDir dir;
  const std::string las = dir.file("layered.las");
  ASSERT_TRUE(test::write_las(las, survey(), 6, 30, [](LASheader& h) {
    h.version_minor = 4;
    h.header_size = 375;
    h.offset_to_point_data = 375;
  }));
  {  // intensities that fill a layer
    test::Bytes records = test::read_file_bytes(las);
    std::uint32_t state = 7;
    for (std::size_t at = 375 + 12; at + 2 <= records.size(); at += 30) {
      state = state * 1103515245u + 12345u;
      test::put<std::uint16_t>(records, at, static_cast<std::uint16_t>(state >> 16));
    }
    test::write_file_bytes(las, records);
  }
  const std::string kpz = dir.file("layered.kpz");
  ASSERT_EQ(run_binary({"-i", las, "-o", kpz, "-threads", "1", "-quiet", "-chunk_size", "700"}).status, 0);
  EXPECT_EQ(test::validate_point_file(kpz), "");
  test::Bytes bytes = test::read_file_bytes(kpz);
  auto u32 = [&bytes](std::size_t at) { return test::get<std::uint32_t>(bytes, at); };
  // A chunk: its first point raw (30 bytes), its point count, the sizes of
  // its nine layers (coordinates, z, class, flags, intensity, ...), the layers.
  std::size_t chunk = u32(96) + 8;
  for (int c = 0;; c++) {
    ASSERT_LT(chunk + 70, bytes.size());
    std::uint32_t sizes[9];
    for (int i = 0; i < 9; i++) sizes[i] = u32(chunk + 34 + 4 * static_cast<std::size_t>(i));
    const std::size_t layers = chunk + 70;
    if (c == 20) {
      ASSERT_GT(sizes[4], 8u);
      const std::size_t intensity = layers + sizes[0] + sizes[1] + sizes[2] + sizes[3];
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(intensity), sizes[4], std::uint8_t{0xFF});
      break;
    }
    chunk = layers;
    for (std::uint32_t size : sizes) chunk += size;
  }
  const std::string damaged = dir.file("damaged.kpz");
  test::write_file_bytes(damaged, bytes);
  for (const std::string& input : {kpz, damaged}) {
    SCOPED_TRACE(input);
    auto run = [&](const char* threads) { return heights_run(input, dir.file("out.las"), threads); };
    const auto single = run("1");
    if (input == damaged) {
      EXPECT_EQ(single.first, 1);
      EXPECT_NE(single.second.find("ERROR: 'chunk with index 20 of "), std::string::npos) << single.second;
    } else {
      EXPECT_EQ(single.first, 0);
    }
    EXPECT_TRUE(run("2") == single);
    EXPECT_TRUE(run("4") == single);
  }
}

// The TIN is built while the ground is read when there are threads to spare;
// its failures must still be the ones, and come where, appending after the
// read gives them.
TEST(Threads, TinFailuresAreTheSingleThreadedOnes) {
  test::TempDir dir;
  std::vector<test::TestPoint> collinear;
  for (int i = 0; i < 10050; i++) collinear.push_back({1000.0 + i * 0.01, 2000.0 + i * 0.01, 50.0, 2});
  collinear.push_back({1005.0, 2010.0, 50.0, 2});
  collinear.push_back({1003.0, 2001.0, 52.0, 1});
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> write;
    const char* message;  // a line the single-threaded run prints
  };
  const Case cases[] = {
      {"no triangle among the first 10000 vertices",
       [&](const std::string& las) { return test::write_las(las, collinear); },
       "ERROR: cannot find triangle in first 10000 points.\n"},
      // A sound box, so the vertices are made while reading: one ground z
      // beyond 32-bit floats (the others round to 0 at this scale).
      {"a vertex beyond the TIN's floats",
       [](const std::string& las) {
         return test::write_las(
             las, survey(), 1, 28, [](LASheader& h) { h.z_scale_factor = 1e35; },
             [](LASpoint& point, std::size_t i) {
               if (i == 5001) point.Z = 10000;
             });
       },
       "does not fit the TIN's 32-bit floats\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string las = dir.file("in.las");
    ASSERT_TRUE(c.write(las));
    auto run = [&](const char* threads) {
      const auto result = run_binary({"-i", las, "-o", dir.file("out.las"), "-v", "-threads", threads});
      return std::make_pair(result.status, masked(result.err));
    };
    const auto single = run("1");
    EXPECT_EQ(single.first, 1);
    EXPECT_NE(single.second.find(c.message), std::string::npos) << single.second;
    EXPECT_EQ(run("2"), single);
    EXPECT_EQ(run("3"), single);
  }
}

TEST(Threads, TheCountIsANumberFromOneUp) {
  test::TempDir dir;
  const std::string las = dir.file("survey.las");
  ASSERT_TRUE(test::write_las(las, {{0, 0, 0, 2}, {10, 0, 0, 2}, {0, 10, 0, 2}, {10, 10, 0, 2}, {5, 5, 1, 1}}));
  const auto zero = run_binary({"-i", las, "-o", dir.file("out.las"), "-threads", "0"});
  EXPECT_EQ(zero.status, 1);
  EXPECT_EQ(zero.err, "ERROR: '-threads' needs a number of threads from 1 to 64, not 0\n");
  const auto word = run_binary({"-i", las, "-o", dir.file("out.las"), "-threads"});
  EXPECT_EQ(word.status, 1);
  EXPECT_EQ(word.err, "ERROR: '-threads' needs 1 argument: number\n");
}

}  // namespace
}  // namespace tinrise
