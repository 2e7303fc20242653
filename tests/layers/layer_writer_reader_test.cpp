// The layer writer and the layered reader together on a small point file:
// the order of the layers a run produces, which layers a reader loads,
// appending behind loaded layers, points deleted and appended, and the
// refusals of the writer.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "las/core/bytestream_array.h"
#include "las/io/las_reader_las.h"
#include "layers/las_layer_kinds.h"
#include "layers/las_layer_writer.h"
#include "layers/las_layered_reader.h"
#include "layers/lay_file_header.h"
#include "options/process/las_point_filter.h"
#include "options/process/las_point_transform.h"
#include "support/las_bytes.h"
#include "support/las_files.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::get;

constexpr int point_total = 40;

// Classes 2, 7 and 1 in turn; z is the index.
std::string write_points(const test::TempDir& dir) {
  std::vector<test::TestPoint> points;
  for (int i = 0; i < point_total; i++) {
    points.push_back({100.0 + i, 200.0 + (i % 7), static_cast<double>(i), i % 3 == 0 ? 2 : i % 3 == 1 ? 7 : 1});
  }
  const std::string path = dir.file("tile.las");
  EXPECT_TRUE(test::write_las(path, points));
  return path;
}

std::unique_ptr<LASreader> open_las(const std::string& path) {
  auto reader = std::make_unique<LASreaderLAS>();
  EXPECT_TRUE(reader->open(path.c_str()));
  return reader;
}

// The layer types of a LAY file in file order (copy of a LAS 1.2 header).
std::vector<std::uint32_t> layer_types(const std::string& lay_path) {
  const Bytes lay = test::read_file_bytes(lay_path);
  std::vector<std::uint32_t> types;
  std::size_t at = 276;
  for (std::uint32_t i = 0; i < get<std::uint32_t>(lay, 16) && at + 12 <= lay.size(); i++) {
    types.push_back(get<std::uint32_t>(lay, at + 8));
    at += static_cast<std::size_t>(get<std::int64_t>(lay, at));
  }
  return types;
}

// The point file read through its LAY file with n layers loaded.
std::unique_ptr<LASlayeredReader> open_layered(const std::string& path, std::int32_t n = INT_MAX) {
  auto layered = std::make_unique<LASlayeredReader>();
  std::unique_ptr<LASreader> inner = open_las(path);
  EXPECT_TRUE(layered->open(path.c_str(), inner, 65536));
  EXPECT_EQ(inner, nullptr);
  EXPECT_TRUE(layered->load_layers(n));
  return layered;
}

struct ReadPoint {
  std::int32_t Z;
  int classification;
  int user_data;
  bool operator==(const ReadPoint&) const = default;
};

std::vector<ReadPoint> read_all(LASreader& reader) {
  std::vector<ReadPoint> points;
  while (reader.next_point()) {
    points.push_back({reader.point.Z, reader.point.classification, reader.point.user_data});
  }
  return points;
}

// Records one run over `reader`: `change` sets the new values of each point.
template <typename Change>
void record_run(LASlayerWriter& writer, const std::string& path, LASreader& reader, bool append, Change change) {
  ASSERT_TRUE(writer.open(path.c_str(), &reader, append));
  LASpoint modified;
  ASSERT_TRUE(modified.init(&reader.header, reader.header.point_data_format, reader.header.point_data_record_length,
                            &reader.header));
  while (reader.next_point()) {
    modified = reader.point;
    change(modified);
    ASSERT_TRUE(writer.put_point(modified));
  }
  ASSERT_GT(writer.close(), 0);
}

// A run over a reader with a filter (drop class 7) and a transform (z + 1)
// that reclassifies the points above z 20: three layers, the filter first.
std::string write_filtered_run(const test::TempDir& dir) {
  const std::string path = write_points(dir);
  auto reader = open_las(path);
  LASpointFilter filter;
  EXPECT_TRUE(filter.parse_text("-drop_class 7"));
  LASpointTransform transform;
  EXPECT_TRUE(transform.parse_text("-translate_raw_z 100"));
  reader->attach_filter(&filter);
  reader->attach_transform(&transform);
  LASheader header = reader->header;
  LASlayerWriter writer(&header);
  EXPECT_TRUE(writer.replace_field("classification", 0x30, "tinrise -olay", {1, 5, 1}));
  record_run(writer, path, *reader, false, [](LASpoint& p) {
    if (p.Z > 2000) p.classification = 5;
  });
  return path;
}

TEST(LayerWriter, TheInputsFilterAndTransformBecomeTheFirstLayers) {
  test::TempDir dir;
  const std::string path = write_filtered_run(dir);
  EXPECT_EQ(layer_types(dir.file("tile.lay")), (std::vector<std::uint32_t>{64, 128, 1}));

  auto layered_reader = open_layered(path);
  LASlayeredReader& layered = *layered_reader;
  std::vector<ReadPoint> expected;
  for (int i = 0; i < point_total; i++) {
    if (i % 3 == 1) continue;  // class 7, dropped by the filter layer
    const std::int32_t z = i * 100 + 100;
    expected.push_back({z, z > 2000 ? 5 : i % 3 == 0 ? 2 : 1, 0});
  }
  EXPECT_EQ(read_all(layered), expected);
  // The header tells the points that remain.
  EXPECT_EQ(layered.header.number_of_point_records, expected.size());
  EXPECT_DOUBLE_EQ(layered.header.max_z, (point_total - 1) + 1.0);
}

TEST(LayeredReader, LoadsTheLayersItIsAskedFor) {
  test::TempDir dir;
  const std::string path = write_filtered_run(dir);
  const std::int64_t file_size = static_cast<std::int64_t>(std::filesystem::file_size(dir.file("tile.lay")));
  const struct {
    std::int32_t n;
    std::uint32_t loaded;
  } cases[] = {{0, 0}, {1, 1}, {3, 3}, {5, 3}, {-1, 2}, {-2, 1}, {-3, 0}, {-7, 0}, {INT_MAX, 3}, {INT_MIN, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    auto layered_reader = open_layered(path, c.n);
    LASlayeredReader& layered = *layered_reader;
    EXPECT_EQ(layered.get_loaded_layers(), c.loaded);
    EXPECT_EQ(layered.layer_end_position(c.loaded), -1);
    if (c.loaded == 3) {
      EXPECT_EQ(layered.layer_end_position(2), file_size);
    }
    // Without its filter layer the reader lets class 7 through.
    const std::size_t points = read_all(layered).size();
    EXPECT_EQ(points, c.loaded == 0 ? std::size_t{point_total} : std::size_t{point_total - point_total / 3});
  }
}

TEST(LayerWriter, AppendsBehindTheLayersTheReaderLoaded) {
  test::TempDir dir;
  const std::string path = write_filtered_run(dir);
  const std::string lay = dir.file("tile.lay");
  for (const std::int32_t load : {INT_MAX, -1}) {
    SCOPED_TRACE(load);
    auto layered_reader = open_layered(path, load);
    LASlayeredReader& layered = *layered_reader;
    const std::uint32_t kept = layered.get_loaded_layers();
    const std::int64_t end = layered.layer_end_position(kept - 1);
    LASheader header = layered.header;
    LASlayerWriter writer(&header);
    ASSERT_TRUE(writer.delete_points(0, "delete the low points"));
    record_run(writer, path, layered, true, [](LASpoint& p) { p.deleted_flag = p.Z < 1000; });
    // With all three loaded the new layer is the fourth; with two, it
    // replaces the third, and the file ends where it does.
    const std::vector<std::uint32_t> types = layer_types(lay);
    ASSERT_EQ(types.size(), kept + 1);
    EXPECT_EQ(types.back(), 16u);
    const Bytes bytes = test::read_file_bytes(lay);
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(end + get<std::int64_t>(bytes, static_cast<std::size_t>(end))));
  }
  // Read back: filter, transform, then the delete layer (no classification).
  auto layered_reader = open_layered(path);
  LASlayeredReader& layered = *layered_reader;
  for (const ReadPoint& p : read_all(layered)) EXPECT_GE(p.Z, 1000);
}

TEST(LayerWriter, AppendingWithoutALayFileStartsOne) {
  test::TempDir dir;
  const std::string path = write_points(dir);
  auto reader = open_las(path);
  LASheader header = reader->header;
  LASlayerWriter writer(&header);
  ASSERT_TRUE(writer.replace_field("user_data", 0, "user data"));
  record_run(writer, path, *reader, true, [](LASpoint& p) { p.user_data = static_cast<std::uint8_t>(p.Z * 3); });
  const Bytes lay = test::read_file_bytes(dir.file("tile.lay"));
  ASSERT_GE(lay.size(), 276u);
  EXPECT_EQ(std::string(lay.begin(), lay.begin() + 8), std::string("LAYFBIN\n"));
  EXPECT_EQ(get<std::uint32_t>(lay, 16), 1u);
  EXPECT_EQ(get<std::uint32_t>(lay, 20), 276u);
}

TEST(LayerWriter, RefusesWhatItCannotRecord) {
  test::TempDir dir;
  const std::string path = write_points(dir);
  auto reader = open_las(path);
  LASheader header = reader->header;
  LASlayerWriter writer(&header);
  struct Case {
    bool (*call)(LASlayerWriter&);
    const char* message;
  } before_open[] = {
      {[](LASlayerWriter& w) { return w.replace_field("intensity", 0, ""); },
       "ERROR: changing field 'intensity' not supported.\n"},
      {[](LASlayerWriter& w) { return w.difference_field("W", 0, ""); }, "ERROR: changing field 'W' not supported.\n"},
      {[](LASlayerWriter& w) { return w.replace_field("classification", 0, "", {1, 300}); },
       "ERROR: classification[0] of 300 outside valid range\n"},
  };
  for (const Case& c : before_open) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.call(writer));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
  ASSERT_TRUE(writer.replace_field("user_data", 0, "", {10, 20}));
  ASSERT_TRUE(writer.open(path.c_str(), reader.get(), false));
  const Case after_open[] = {
      {[](LASlayerWriter& w) { return w.replace_field("Z", 0, ""); }, "ERROR: cannot call replace_field() after open()\n"},
      {[](LASlayerWriter& w) { return w.delete_points(0, ""); }, "ERROR: cannot call delete_points() after open()\n"},
      {[](LASlayerWriter& w) { return w.filter_points("-keep_class 2", 0, ""); },
       "ERROR: cannot call filter_points() after open()\n"},
  };
  for (const Case& c : after_open) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.call(writer));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
  // A user data value outside the registered range cannot be coded.
  ASSERT_TRUE(reader->next_point());
  LASpoint point;
  ASSERT_TRUE(point.init(&reader->header, 1, 28, &reader->header));
  point = reader->point;
  point.user_data = 15;
  EXPECT_TRUE(writer.put_point(point));
  point.user_data = 21;
  EXPECT_FALSE(writer.put_point(point));
  writer.discard();
  EXPECT_FALSE(std::filesystem::exists(dir.file("tile.lay")));
}

TEST(LayeredReader, ALayFileWithoutLayersChangesNothing) {
  test::TempDir dir;
  const std::string path = write_points(dir);
  {
    auto reader = open_las(path);
    LASheader header = reader->header;
    LASlayerWriter writer(&header);
    ASSERT_TRUE(writer.open(path.c_str(), reader.get(), false));
    while (reader->next_point()) ASSERT_TRUE(writer.put_point(reader->point));
    EXPECT_EQ(writer.close(), 0);
  }
  auto plain = open_las(path);
  const std::vector<ReadPoint> expected = read_all(*plain);
  LASlayeredReader layered;
  std::unique_ptr<LASreader> inner = open_las(path);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(layered.open(path.c_str(), inner, 65536));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: LAY file with 0 layers\n");
  ASSERT_TRUE(layered.load_layers(INT_MAX));
  EXPECT_EQ(read_all(layered), expected);
}

TEST(LayeredReader, DeletingEveryPointLeavesNone) {
  test::TempDir dir;
  const std::string path = write_points(dir);
  auto reader = open_las(path);
  LASheader header = reader->header;
  LASlayerWriter writer(&header);
  ASSERT_TRUE(writer.delete_points(0, "all"));
  ASSERT_TRUE(writer.replace_field("user_data", 0, "never seen"));
  record_run(writer, path, *reader, false, [](LASpoint& p) { p.deleted_flag = 1; });
  auto layered_reader = open_layered(path);
  LASlayeredReader& layered = *layered_reader;
  EXPECT_FALSE(layered.next_point());
  EXPECT_FALSE(layered.read_failed());
}

// An append layer built by hand: two points after the file's own, which only
// the layers behind the append layer see.
TEST(LayeredReader, AppendedPointsFollowTheFilesOwnThroughTheLaterLayersOnly) {
  test::TempDir dir;
  const std::string path = write_points(dir);
  auto reader = open_las(path);
  LASheader header = reader->header;
  LASheader changed = header;
  std::vector<std::unique_ptr<LASlayer>> layers;
  layers.push_back(create_layer(layer_type_replace, layer_fields_user_data, layer_compression_none));
  layers.push_back(create_layer(layer_type_append, layer_fields_all, layer_compression_none));
  layers.push_back(create_layer(layer_type_diff, layer_fields_z, layer_compression_pointwise));
  for (auto& layer : layers) {
    layer->header = &changed;
    ASSERT_TRUE(layer->init_writing(nullptr));
  }
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 1, 28, &header));
  for (int i = 0; i < point_total + 2; i++) {
    if (i < point_total) {
      ASSERT_TRUE(reader->next_point());
      point = reader->point;
    } else {
      point.X = 5000 + i;
      point.Z = 7000 + i;
    }
    LASpoint& read = i < point_total ? reader->point : point;
    LASpoint changed_point;
    ASSERT_TRUE(changed_point.init(&header, 1, 28, &header));
    changed_point = point;
    changed_point.user_data = 9;
    changed_point.Z = point.Z + 3;
    // The user data layer sees only the file's points; the append layer
    // records the added points as they are read back before the difference.
    if (i < point_total) {
      ASSERT_TRUE(layers[0]->encode_point(changed_point, read));
    }
    ASSERT_TRUE(layers[1]->encode_point(point, read));
    ASSERT_TRUE(layers[2]->encode_point(changed_point, read));
  }
  ByteStreamOutArray out;
  ASSERT_TRUE(write_lay_file_header(out, header, 3));
  for (auto& layer : layers) ASSERT_TRUE(layer->done_writing(&out));
  test::write_file_bytes(dir.file("tile.lay"), Bytes(out.get_data(), out.get_data() + out.get_size()));

  auto layered_reader = open_layered(path);
  LASlayeredReader& layered = *layered_reader;
  const std::vector<ReadPoint> points = read_all(layered);
  ASSERT_EQ(points.size(), std::size_t{point_total + 2});
  for (int i = 0; i < point_total; i++) {
    EXPECT_EQ(points[i], (ReadPoint{i * 100 + 3, i % 3 == 0 ? 2 : i % 3 == 1 ? 7 : 1, 9})) << i;
  }
  // Appended: z from its record plus the difference; the user data layer,
  // in front of the append layer, leaves them as recorded (the fields of the
  // file's last point).
  EXPECT_EQ(points[point_total], (ReadPoint{7000 + point_total + 3, 2, 0}));
  EXPECT_EQ(points[point_total + 1], (ReadPoint{7000 + point_total + 1 + 3, 2, 0}));
}

// An area query of the point file's reader moves to the layered reader and
// selects by the coordinates the layers give.
TEST(LayeredReader, AnAreaQueryActsOnTheChangedCoordinates) {
  test::TempDir dir;
  const std::string path = write_points(dir);
  {
    auto reader = open_las(path);
    LASpointTransform transform;
    ASSERT_TRUE(transform.parse_text("-translate_xyz 100 0 0"));
    reader->attach_transform(&transform);
    LASheader header = reader->header;
    LASlayerWriter writer(&header);
    record_run(writer, path, *reader, false, [](LASpoint&) {});
  }
  // x runs from 100 to 139 in the file, from 200 to 239 with the layer.
  std::unique_ptr<LASreader> inner = open_las(path);
  ASSERT_TRUE(inner->inside_rectangle(209.5, 0.0, 219.5, 1000.0));
  LASlayeredReader layered;
  ASSERT_TRUE(layered.open(path.c_str(), inner, 65536));
  ASSERT_TRUE(layered.load_layers(INT_MAX));
  std::vector<std::int32_t> selected;
  while (layered.next_point()) selected.push_back(layered.point.Z / 100);
  EXPECT_EQ(selected, (std::vector<std::int32_t>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  // Given back, the point file's reader has its query again.
  std::unique_ptr<LASreader> back = layered.release_inner();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get_inside(), 3u);
}

}  // namespace
}  // namespace tinrise
