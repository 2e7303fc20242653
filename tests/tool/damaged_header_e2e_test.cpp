// Inputs whose extra-bytes descriptors or scale factors are damaged: the run
// warns about what it repairs, or refuses what cannot be read, and every
// file it writes describes its own records. Inputs are built byte by byte,
// or patched from the real samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "support/las_bytes.h"
#include "support/las_files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::get;
using test::put;
using test::read_file_bytes;
using test::run_binary;

const std::string real = std::string(TINRISE_TEST_DATA) + "/real/";

Bytes descriptor(std::uint8_t data_type, std::uint8_t options = 0) {
  Bytes d(192, 0);
  d[2] = data_type;
  d[3] = options;
  std::memcpy(d.data() + 4, "attribute", 9);
  return d;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

constexpr int core_size = 28;  // point type 1
constexpr int point_count = 40;

// A LAS 1.2 survey of point type 1: a 6 x 6 ground grid on a plane that
// rises 0.5 m per 10 m in x, and four points 5 m above it. Each record ends
// in `extra` bytes numbered from the record's index; `records_4` are the
// payloads of "LASF_Spec" records 4, in order.
Bytes survey(int extra, const std::vector<Bytes>& records_4) {
  const int length = core_size + extra;
  Bytes b = test::las_header(2, 1, length, point_count);
  for (const Bytes& payload : records_4) test::add_vlr(b, "LASF_Spec", 4, payload);
  for (int k = 0; k < point_count; k++) {
    const int i = k < 36 ? k % 6 : k - 36, j = k < 36 ? k / 6 : k - 36;
    const double x = 10.0 * i + (k < 36 ? 0.0 : 5.0), y = 10.0 * j + (k < 36 ? 0.0 : 5.0);
    const double z = 100.0 + 0.05 * x + (k < 36 ? 0.0 : 5.0);
    Bytes record(length, 0);
    put<std::int32_t>(record, 0, static_cast<std::int32_t>(std::lround(x * 100)));
    put<std::int32_t>(record, 4, static_cast<std::int32_t>(std::lround(y * 100)));
    put<std::int32_t>(record, 8, static_cast<std::int32_t>(std::lround(z * 100)));
    record[14] = 9;  // return 1 of 1
    record[15] = k < 36 ? 2 : 1;
    for (int e = 0; e < extra; e++) record[core_size + e] = static_cast<std::uint8_t>(k + 7 * e);
    b.insert(b.end(), record.begin(), record.end());
  }
  const double box[6] = {50.0, 0.0, 50.0, 0.0, 107.5, 100.0};  // max x, min x, max y, min y, max z, min z
  for (int f = 0; f < 6; f++) put<double>(b, 179 + 8 * f, box[f]);
  return b;
}

// The payloads of the "LASF_Spec" records 4 among a file's VLRs.
std::vector<Bytes> records_4_of(const Bytes& b) {
  std::vector<Bytes> found;
  std::size_t at = get<std::uint16_t>(b, 94);
  const std::uint32_t count = get<std::uint32_t>(b, 100);
  for (std::uint32_t k = 0; k < count && at + 54 <= b.size(); k++) {
    const std::uint16_t length = get<std::uint16_t>(b, at + 20);
    if (std::strncmp(reinterpret_cast<const char*>(b.data() + at + 2), "LASF_Spec", 16) == 0 &&
        get<std::uint16_t>(b, at + 18) == 4) {
      found.emplace_back(b.begin() + at + 54, b.begin() + at + 54 + length);
    }
    at += 54 + length;
  }
  return found;
}

// The first `count` extra bytes of every record of a LAS file, in order.
std::vector<Bytes> extra_bytes_of(const std::string& path, int count) {
  std::vector<Bytes> all;
  testing::internal::CaptureStderr();  // a damaged input's warnings
  const test::ReadBack back = test::read_las(path);
  testing::internal::GetCapturedStderr();
  for (const Bytes& bytes : back.extra_bytes) {
    all.emplace_back(bytes.begin(), bytes.begin() + std::min<std::size_t>(count, bytes.size()));
  }
  return all;
}

std::string twice(const std::string& line) { return line + line; }  // ground pass and height pass each open the input

TEST(DamagedHeaders, ExtraBytesDescriptorsAreCutToTheBytesTheRecordsHold) {
  struct Case {
    const char* what;
    int extra;
    std::vector<Bytes> records_4;
    std::string err;
    std::vector<Bytes> written;  // the records 4 of the output
  };
  const Bytes u16 = descriptor(3), i32 = descriptor(6), raw2 = descriptor(0, 2);
  const Case cases[] = {
      {"sound descriptors", 6, {joined({u16, i32})}, "", {joined({u16, i32})}},
      {"an undefined data type", 2, {descriptor(99)},
       twice("WARNING: extra-bytes attribute 0 has data type 99, which is not defined. keeping 0 of 1 descriptors\n"),
       {}},
      {"an undefined type after a sound one", 6, {joined({u16, descriptor(31), raw2})},
       twice("WARNING: extra-bytes attribute 1 has data type 31, which is not defined. keeping 1 of 3 descriptors\n"),
       {u16}},
      {"a record of 100 bytes", 2, {Bytes(100, 1)},
       twice("WARNING: extra-bytes record of 100 bytes is not a multiple of 192. ignoring its last 100 bytes\n"), {}},
      {"a descriptor and 100 bytes more", 2, {joined({u16, Bytes(100, 1)})},
       twice("WARNING: extra-bytes record of 292 bytes is not a multiple of 192. ignoring its last 100 bytes\n"),
       {u16}},
      // Record length 29: one extra byte, described as three.
      {"an attribute beyond the record", 1, {descriptor(21)},
       twice("WARNING: extra-bytes attribute 0 ends at byte 3, beyond the 1 extra bytes of each point. keeping 0 of 1 "
             "descriptors\n"),
       {}},
      {"the second attribute beyond the record", 4, {joined({u16, i32})},
       twice("WARNING: extra-bytes attribute 1 ends at byte 6, beyond the 4 extra bytes of each point. keeping 1 of 2 "
             "descriptors\n"),
       {u16}},
      {"two records describing the same bytes", 2, {u16, raw2},
       twice("WARNING: 2 extra-bytes records. keeping the last\n"), {raw2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool add_height : {false, true}) {
      SCOPED_TRACE(add_height ? "height attribute added" : "heights in the user data");
      test::TempDir dir;
      const std::string input = dir.file("in.las"), output = dir.file("out.las");
      test::write_file_bytes(input, survey(c.extra, c.records_4));
      std::vector<std::string> args = {"-i", input, "-o", output, "-quiet"};
      if (add_height) args.push_back("-store_precise_as_extra_bytes");
      const auto run = run_binary(args);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, c.err);
      EXPECT_EQ(test::validate_point_file(output), "");
      const Bytes out = read_file_bytes(output);
      ASSERT_GT(out.size(), 227u);
      EXPECT_EQ(get<std::uint16_t>(out, 105), core_size + c.extra + (add_height ? 4 : 0));
      // The bytes no descriptor is left for stay in the records.
      EXPECT_EQ(extra_bytes_of(output, c.extra), extra_bytes_of(input, c.extra));
      const std::vector<Bytes> written = records_4_of(out);
      if (!add_height) {
        EXPECT_EQ(written, c.written);
        continue;
      }
      // The kept descriptors come first, then one for the bytes left
      // undescribed, then the height's.
      ASSERT_EQ(written.size(), 1u);
      const Bytes& descriptors = written[0];
      const std::size_t kept = c.written.empty() ? 0 : c.written[0].size();
      ASSERT_GE(descriptors.size(), kept + 192);
      if (kept > 0) {
        EXPECT_TRUE(std::equal(c.written[0].begin(), c.written[0].end(), descriptors.begin()));
      }
      EXPECT_STREQ(reinterpret_cast<const char*>(descriptors.data() + descriptors.size() - 192 + 4),
                   "height above ground");
    }
  }
}

TEST(DamagedHeaders, RealSamplesWithADamagedDescriptor) {
  struct Case {
    const char* file;
    std::size_t type_byte;  // the data type of a descriptor
    std::uint8_t type;
    std::string output;
    std::string warning;
    std::size_t written;  // bytes of the output's record 4
  };
  // extrabytes.las: 27 extra bytes described by 5 descriptors, of 6, 7, 1,
  // 4 and 8 bytes; its record 4 starts at 375 + 54. The compressed sample:
  // 4 extra bytes, one U32 descriptor whose record starts at 227 + 54.
  const Case cases[] = {
      {"extrabytes.las", 375 + 54 + 2 * 192 + 2, 99, "out.las",
       "WARNING: extra-bytes attribute 2 has data type 99, which is not defined. keeping 2 of 5 descriptors\n", 384},
      {"long_type1_extra_bytes.kpz", 227 + 54 + 2, 7, "out.kpz",
       "WARNING: extra-bytes attribute 0 ends at byte 8, beyond the 4 extra bytes of each point. keeping 0 of 1 "
       "descriptors\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempDir dir;
    Bytes bytes = read_file_bytes(real + c.file);
    ASSERT_GT(bytes.size(), c.type_byte);
    bytes[c.type_byte] = c.type;
    const std::string input = dir.file(c.file), output = dir.file(c.output);
    test::write_file_bytes(input, bytes);
    const auto run = run_binary({"-i", input, "-o", output, "-quiet"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, twice(c.warning));
    EXPECT_EQ(test::validate_point_file(output), "");
    testing::internal::CaptureStderr();  // the damaged input's warning
    const test::ReadBack in = test::read_las(input), out = test::read_las(output);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(out.extra_bytes.size(), in.extra_bytes.size());
    EXPECT_TRUE(out.extra_bytes == in.extra_bytes);
    int length = 0;
    const std::vector<Bytes> written = records_4_of(read_file_bytes(output));
    for (const Bytes& payload : written) length += static_cast<int>(payload.size());
    EXPECT_EQ(length, static_cast<int>(c.written));
  }
}

TEST(DamagedHeaders, ZeroScaleFactorsAreRepairedAndOthersThatGiveNoCoordinatesRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    int axis;
    double factor;
    int status;
    std::string err;  // %s: the input's name
  };
  const Case cases[] = {
      // Every z is the offset: the ground is flat and every height 0.
      {"zero z", 2, 0.0, 0, twice("WARNING: z scale factor is zero.\n")},
      // Every x is the offset: the ground points lie on one line.
      {"zero x", 0, 0.0, 0, twice("WARNING: x scale factor is zero.\n")},
      {"NaN y", 1, nan, 1,
       "ERROR: y scale factor is nan. no coordinate can be read\n"
       "ERROR: cannot open lasreaderlas with file name '%s'\n"
       "ERROR: could not open lasreader\n"},
      {"infinite z", 2, -inf, 1,
       "ERROR: z scale factor is -inf. no coordinate can be read\n"
       "ERROR: cannot open lasreaderlas with file name '%s'\n"
       "ERROR: could not open lasreader\n"},
  };
  const double offsets[3] = {1000.0, 2000.0, 300.0};
  // The survey stored plainly and compressed (the tool compresses it).
  test::TempDir sources;
  test::write_file_bytes(sources.file("survey.las"), survey(0, {}));
  const auto compressed = run_binary(
      {"-i", sources.file("survey.las"), "-o", sources.file("survey.kpz"), "-do_not_store_in_user_data", "-quiet"});
  ASSERT_EQ(compressed.status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* source : {"survey.las", "survey.kpz"}) {
      for (const char* name : {"out.las", "out.kpz"}) {
        SCOPED_TRACE(std::string(source) + " to " + name);
        test::TempDir dir;
        const std::string input = dir.file(source), output = dir.file(name);
        Bytes bytes = read_file_bytes(sources.file(source));
        for (int a = 0; a < 3; a++) put<double>(bytes, 155 + 8 * a, offsets[a]);
        // The box the coordinates have with these offsets, on the damaged
        // axis just its offset.
        for (int a = 0; a < 3; a++) {
          for (int side = 0; side < 2; side++) {
            const std::size_t field = 179 + 16 * a + 8 * side;
            put<double>(bytes, field, a == c.axis ? offsets[a] : get<double>(bytes, field) + offsets[a]);
          }
        }
        put<double>(bytes, 131 + 8 * c.axis, c.factor);
        test::write_file_bytes(input, bytes);
        const auto run = run_binary({"-i", input, "-o", output, "-quiet"});
        EXPECT_EQ(run.status, c.status);
        std::string err = c.err;
        if (const auto at = err.find("%s"); at != std::string::npos) err.replace(at, 2, input);
        EXPECT_EQ(run.err, err);
        if (c.status != 0) {
          EXPECT_FALSE(std::filesystem::exists(output));
          continue;
        }
        EXPECT_EQ(test::validate_point_file(output), "");
        testing::internal::CaptureStderr();  // the damaged input's warning
        const test::ReadBack in = test::read_las(input), out = test::read_las(output);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(out.x.size(), static_cast<std::size_t>(point_count));
        const std::vector<double>* in_axes[3] = {&in.x, &in.y, &in.z};
        const std::vector<double>* out_axes[3] = {&out.x, &out.y, &out.z};
        for (int a = 0; a < 3; a++) EXPECT_EQ(*out_axes[a], *in_axes[a]) << "axis " << a;
        for (double v : *out_axes[c.axis]) EXPECT_EQ(v, offsets[c.axis]);
        const double written_factor = get<double>(read_file_bytes(output), 131 + 8 * c.axis);
        EXPECT_EQ(written_factor, 0.01);
        // Heights above a flat ground at the offset are all 0; a ground on one
        // line gives none, and the points are copied as they were.
        for (std::uint8_t user_data : out.user_data) EXPECT_EQ(user_data, 0);
      }
    }
  }
}

}  // namespace
}  // namespace tinrise
