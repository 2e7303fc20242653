// The real sample files: a LAY file written for changes to their points, read
// back with its header checked against the file and its layers applied in turn.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "las/core/bytestream_array.h"
#include "las/io/las_reader_las.h"
#include "layers/lay_file_header.h"
#include "layers/las_layer.h"
#include "layers/las_layer_kinds.h"

namespace tinrise {
namespace {

// Values one point should have once every layer is applied: Z, classification and user data after
// change(), plus whether it was deleted.
struct expected_point {
  std::int32_t Z;
  std::uint8_t classification, user_data;
  bool deleted;
};

// The changes of a run: new user data and classification, shifted Z, and every
// fifth point deleted.
void change(LASpoint& point, std::int64_t index) {
  point.user_data = static_cast<std::uint8_t>(point.classification * 7 + index);
  // Every third index, starting at 0, becomes class 2.
  if (index % 3 == 0) point.classification = 2;
  // The shift runs from -8 to +8; for example index 20 gives 20 % 17 - 8 = -5.
  point.Z += static_cast<std::int32_t>(index % 17) - 8;
  // Index 0 is deleted too, so the first point of every file is deleted.
  point.deleted_flag = index % 5 == 0;
}

TEST(LayerSamples, LayersWrittenForRealFilesApplyPointForPoint) {
  for (const char* name : {"simple.las", "simple.kpz", "test1_4.las", "1.2-with-color.las", "long_type3.kpz"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(TINRISE_TEST_DATA) + "/real/" + name;
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(path.c_str()));
    LASheader header = reader.header;
    LASheader layer_header = reader.header;  // the layers' header changes go here
    std::vector<std::unique_ptr<LASlayer>> layers;
    layers.push_back(create_layer(1, 16384, 2));
    layers.push_back(create_layer(1, 256, 2));
    layers.push_back(create_layer(2, 4, 2));
    layers.push_back(create_layer(16, 0, 2));
    static_cast<LASlayerReplaceClassificationCompressed&>(*layers[1]).set_classifications({}, false);
    for (auto& layer : layers) {
      // All four layers share one header, and it has to be set before init_writing.
      layer->header = &layer_header;
      layer->set_description(std::string("tinrise -i ") + name);
      // No stream is needed while encoding; each layer writes its bytes when done_writing is
      // called.
      ASSERT_TRUE(layer->init_writing(nullptr));
    }
    LASpoint changed;
    std::vector<expected_point> expected;
    std::int64_t index = 0;
    std::int64_t kept = 0;
    while (reader.next_point()) {
      // Copying the original first keeps the changes of one point from carrying over to the next.
      changed = reader.point;
      change(changed, index++);
      kept += changed.deleted_flag ? 0 : 1;
      // Every layer is given the changed point together with the unchanged one it started from.
      for (auto& layer : layers) ASSERT_TRUE(layer->encode_point(changed, reader.point));
      expected.push_back({changed.Z, changed.classification, changed.user_data, changed.deleted_flag != 0});
    }
    ASSERT_GT(index, 0);
    reader.close();

    ByteStreamOutArray out;
    // The layers follow the file header in the same order they were created, and they are read
    // back in that order.
    ASSERT_TRUE(write_lay_file_header(out, header, static_cast<std::uint32_t>(layers.size())));
    for (auto& layer : layers) ASSERT_TRUE(layer->done_writing(&out));
    const std::uint8_t* bytes = out.get_data();
    const std::int64_t size = out.get_size();

    LASreaderLAS again;
    ASSERT_TRUE(again.open(path.c_str()));
    ByteStreamInArray in(bytes, size);
    LAYfileHeader lay;
    ASSERT_TRUE(read_lay_file_header(in, again.header, LAYheaderCheck::reader, lay));
    ASSERT_EQ(lay.num_layers, 4u);
    // The layers begin after the header block: 404 bytes for version 1.4 and 276 bytes otherwise.
    ASSERT_EQ(lay.offset_to_layers, header.version_minor >= 4 ? 404u : 276u);
    LASheader applied_header = again.header;
    std::vector<std::unique_ptr<ByteStreamInArray>> streams;
    std::vector<std::unique_ptr<LASlayer>> read_layers;
    // Each layer reads from its own stream over the same bytes, starting where the previous layer
    // ended. The streams stay in a vector because the layers keep reading from them while points
    // are applied.
    std::int64_t position = lay.offset_to_layers;
    for (std::uint32_t i = 0; i < lay.num_layers; i++) {
      streams.push_back(std::make_unique<ByteStreamInArray>(bytes, size));
      ASSERT_TRUE(streams.back()->seek(position));
      read_layers.push_back(read_layer(*streams.back(), &applied_header));
      ASSERT_TRUE(read_layers.back());
      ASSERT_TRUE(read_layers.back()->init_reading(streams.back().get()));
      position += read_layers.back()->size;
    }
    // The four layers together fill the rest of the bytes exactly.
    EXPECT_EQ(position, size);
    EXPECT_EQ(read_layers[0]->description, std::string("tinrise -i ") + name);
    EXPECT_EQ(applied_header.number_of_point_records, layer_header.number_of_point_records);
    if (header.point_data_format < 6) {
      // Only for formats below 6, the count must equal the points left undeleted.
      EXPECT_EQ(applied_header.number_of_point_records, static_cast<std::uint32_t>(kept));
    }
    std::size_t i = 0;
    while (again.next_point()) {
      ASSERT_LT(i, expected.size());
      LASpoint& point = again.point;
      // The layers are applied in file order to the point as it was originally read.
      for (auto& layer : read_layers) layer->apply_to_point(point);
      EXPECT_EQ(point.Z, expected[i].Z) << i;
      EXPECT_EQ(point.classification, expected[i].classification) << i;
      EXPECT_EQ(point.user_data, expected[i].user_data) << i;
      EXPECT_EQ(point.deleted_flag != 0, expected[i].deleted) << i;
      // The fourth layer reports the deletion of the point just applied to it.
      EXPECT_EQ(read_layers[3]->point_is_deleted(), expected[i].deleted) << i;
      i++;
    }
    EXPECT_EQ(i, expected.size());
  }
}

}  // namespace
}  // namespace tinrise
