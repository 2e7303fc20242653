// The LAY file header: its bytes for LAS 1.2 and 1.4 point files, and the
// checks that keep a LAY file from being applied to another point file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "las/core/bytestream_array.h"
#include "layers/lay_file_header.h"
#include "support/las_bytes.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::get;
using test::put;

// Minor 4 switches to point format 6 with 30-byte records; other minors use format 1 with 28-byte
// records. The large counts are set either way, to show they are written only for 1.4.
LASheader point_file_header(int minor) {
  LASheader header;
  header.version_minor = static_cast<std::uint8_t>(minor);
  header.file_source_ID = 17;
  header.global_encoding = 1;
  header.project_ID_GUID_data_1 = 0x01020304;
  std::memcpy(header.project_ID_GUID_data_4, "ABCDEFGH", 8);
  std::memcpy(header.system_identifier, "sys", 3);
  std::memcpy(header.generating_software, "gen", 3);
  header.point_data_format = minor >= 4 ? 6 : 1;
  header.point_data_record_length = minor >= 4 ? 30 : 28;
  header.number_of_point_records = 1000;
  header.number_of_points_by_return[0] = 600;
  header.x_scale_factor = 0.01;
  header.z_offset = 100.0;
  header.max_x = 5.0;
  header.min_x = 1.0;
  header.min_z = -3.0;
  header.extended_number_of_point_records = 5000000000ull;
  header.extended_number_of_points_by_return[14] = 9;
  return header;
}

// EXPECT_TRUE rather than ASSERT_TRUE, because gtest's fatal assertions cannot be used in a
// function returning a value.
Bytes written_header(const LASheader& header, std::uint32_t num_layers) {
  ByteStreamOutArray out;
  EXPECT_TRUE(write_lay_file_header(out, header, num_layers));
  return Bytes(out.get_data(), out.get_data() + out.get_size());
}

TEST(LayFileHeader, LegacyCopyHasTheDocumentedBytes) {
  // 276 bytes: 56 bytes of LAY fields (signature, version bytes, num_layers, offset_to_layers,
  // reserved) followed by a copy of the point file's header starting at file_source_ID.
  const Bytes b = written_header(point_file_header(2), 3);
  ASSERT_EQ(b.size(), 276u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), std::string("LAYFBIN\n"));
  for (int i = 8; i < 16; i++) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(get<std::uint32_t>(b, 16), 3u);
  // offset_to_layers equals the header size, so the layers follow immediately.
  EXPECT_EQ(get<std::uint32_t>(b, 20), 276u);
  // Bytes 24 to 55 are reserved and written as zeros. The check cases read them as reverved0 at 24
  // and reserved2 at 40.
  for (int i = 24; i < 56; i++) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(get<std::uint16_t>(b, 56), 17);
  EXPECT_EQ(get<std::uint16_t>(b, 58), 1);
  EXPECT_EQ(get<std::uint32_t>(b, 60), 0x01020304u);
  EXPECT_EQ(std::string(b.begin() + 68, b.begin() + 76), "ABCDEFGH");
  EXPECT_EQ(b[76], 1);
  EXPECT_EQ(b[77], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + 78), "sys");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + 110), "gen");
  // Omitting offset_to_point_data shifts every later field up by four bytes compared with the
  // point file's own header.
  EXPECT_EQ(get<std::uint16_t>(b, 146), 227);  // header_size; offset_to_point_data is not stored
  EXPECT_EQ(b[152], 1);
  EXPECT_EQ(b[153], 1);
  EXPECT_EQ(get<std::uint16_t>(b, 154), 28);
  EXPECT_EQ(get<std::uint32_t>(b, 156), 1000u);
  EXPECT_EQ(get<std::uint32_t>(b, 160), 600u);
  EXPECT_EQ(get<double>(b, 180), 0.01);
  // The x, y and z offsets start at 204, so z_offset is at 204 + 2×8.
  EXPECT_EQ(get<double>(b, 204 + 16), 100.0);  // z_offset
  EXPECT_EQ(get<double>(b, 228), 5.0);         // max_x comes before min_x
  EXPECT_EQ(get<double>(b, 236), 1.0);
  // min_z occupies 268 to 275, ending exactly at 276.
  EXPECT_EQ(get<double>(b, 268), -3.0);  // min_z last
}

TEST(LayFileHeader, ExtendedCopyAddsTheLargeCounts) {
  const Bytes b = written_header(point_file_header(4), 0);
  // 276 + 8 for the uint64 point count + 15 × 8 for the by-return counts = 404.
  ASSERT_EQ(b.size(), 404u);
  EXPECT_EQ(get<std::uint32_t>(b, 20), 404u);
  EXPECT_EQ(get<std::uint64_t>(b, 276), 5000000000ull);
  EXPECT_EQ(get<std::uint64_t>(b, 284 + 14 * 8), 9u);
}

// damage mutates a valid header, and check selects reader or writer strictness. stderr_text must
// match exactly, and an empty string means nothing was printed.
struct check_case {
  const char* name;
  std::function<void(Bytes&)> damage;
  LAYheaderCheck check;
  bool accepted;
  std::string stderr_text;
};

TEST(LayFileHeader, ChecksAgainstThePointFile) {
  const LASheader las = point_file_header(2);
  // Each case damages one field of a header written with 2 layers. Reader and writer differ on
  // global_encoding, which only warns for a reader but is an error for a writer. Reserved fields
  // and layer count only warn, while identity fields such as file_source_ID, the GUID and
  // version_minor are errors.
  const check_case cases[] = {
      {"intact", [](Bytes&) {}, LAYheaderCheck::reader, true, ""},
      {"signature", [](Bytes& b) { b[3] = 'X'; }, LAYheaderCheck::reader, false,
       "ERROR: wrong file signature 'LAYX'\n"},
      {"encoding", [](Bytes& b) { b[7] = '\r'; }, LAYheaderCheck::reader, false,
       "ERROR: unknown file encoding 'BIN\r'\n"},
      {"version major", [](Bytes& b) { b[8] = 1; }, LAYheaderCheck::reader, false,
       "ERROR: unknown LAY version major 1\n"},
      {"version release", [](Bytes& b) { b[10] = 2; }, LAYheaderCheck::reader, false,
       "ERROR: unknown LAY version release 2\n"},
      {"compression", [](Bytes& b) { b[12] = 5; }, LAYheaderCheck::writer, false,
       "ERROR: unknown LAY compression 5\n"},
      {"offset below minimum", [](Bytes& b) { put<std::uint32_t>(b, 20, 275); }, LAYheaderCheck::reader, false,
       "ERROR: LAY file offset to layers of 275 smaller than minimum 276\n"},
      {"no layers, reader", [](Bytes& b) { put<std::uint32_t>(b, 16, 0); }, LAYheaderCheck::reader, true,
       "WARNING: LAY file with 0 layers\n"},
      {"no layers, writer", [](Bytes& b) { put<std::uint32_t>(b, 16, 0); }, LAYheaderCheck::writer, true,
       "WARNING: existing LAY file has 0 layers\n"},
      {"reserved, reader", [](Bytes& b) { put<std::int64_t>(b, 40, -7); }, LAYheaderCheck::reader, true,
       "WARNING: unknown LAY reserved2 of -7\n"},
      {"reserved, writer", [](Bytes& b) { put<std::int64_t>(b, 24, 9); }, LAYheaderCheck::writer, true,
       "WARNING: unknown LAY reverved0 of 9\n"},
      {"file_source_ID", [](Bytes& b) { put<std::uint16_t>(b, 56, 18); }, LAYheaderCheck::reader, false,
       "ERROR: mismatch in header file_source_ID (LAY 18 LAS 17)\n"},
      {"global_encoding, reader", [](Bytes& b) { put<std::uint16_t>(b, 58, 0); }, LAYheaderCheck::reader, true,
       "WARNING: mismatch in header global_encoding (LAY 0 LAS 1)\n"},
      {"global_encoding, writer", [](Bytes& b) { put<std::uint16_t>(b, 58, 0); }, LAYheaderCheck::writer, false,
       "ERROR: mismatch in header global_encoding (LAY 0 LAS 1)\n"},
      {"GUID 1", [](Bytes& b) { put<std::uint32_t>(b, 60, 5); }, LAYheaderCheck::reader, false,
       "ERROR: mismatch in header project_ID_GUID_data_1 (LAY 5 LAS 16909060)\n"},
      {"GUID 4", [](Bytes& b) { b[75] = 'Z'; }, LAYheaderCheck::reader, false,
       "ERROR: mismatch in header project_ID_GUID_data_4 (LAY 'ABCDEFGZ' LAS 'ABCDEFGH')\n"},
      {"version_minor", [](Bytes& b) { b[77] = 3; }, LAYheaderCheck::reader, false,
       "ERROR: mismatch in header version_minor (LAY 3 LAS 2)\n"},
      {"system_identifier, reader", [](Bytes& b) { b[78] = 'S'; }, LAYheaderCheck::reader, true,
       "WARNING: mismatch in header system_identifier (LAY 'Sys' LAS 'sys')\n"},
      {"generating_software, writer", [](Bytes& b) { b[110] = 'G'; }, LAYheaderCheck::writer, true,
       "WARNING: mismatch in header generating_software (LAY '                             Gen' LAS "
       "'                             gen')\n"},
      {"fields not compared", [](Bytes& b) { put<double>(b, 228, 99.0); }, LAYheaderCheck::reader, true, ""},
      {"truncated copy", [](Bytes& b) { b.resize(57); }, LAYheaderCheck::reader, false,
       "ERROR: reading header_file_source_ID\n"},
      {"truncated lay part", [](Bytes& b) { b.resize(18); }, LAYheaderCheck::reader, false,
       "ERROR: reading num_layers\n"},
  };
  // A fresh header is written each time, so one case's damage never leaks into the next.
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = written_header(las, 2);
    c.damage(b);
    ByteStreamInArray in(b.data(), static_cast<std::int64_t>(b.size()));
    LAYfileHeader lay;
    testing::internal::CaptureStderr();
    const bool accepted = read_lay_file_header(in, las, c.check, lay);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text);
    EXPECT_EQ(accepted, c.accepted);
    if (accepted) {
      // An accepted read of the 1.2 copy leaves the stream at 276, past the whole header.
      EXPECT_EQ(in.tell(), 276);
    }
  }
}

TEST(LayFileHeader, ExtendedCountsAreReadWhenTheCopyIsLas14) {
  const LASheader las = point_file_header(4);
  // Because the point file is 1.4, the reader must also consume the 128 bytes of large counts,
  // ending at 404.
  Bytes b = written_header(las, 1);
  ByteStreamInArray in(b.data(), static_cast<std::int64_t>(b.size()));
  LAYfileHeader lay;
  ASSERT_TRUE(read_lay_file_header(in, las, LAYheaderCheck::reader, lay));
  EXPECT_EQ(in.tell(), 404);
  EXPECT_EQ(lay.num_layers, 1u);
  EXPECT_EQ(lay.offset_to_layers, 404u);
}

TEST(LayFileHeader, TheLayFileIsNamedAfterThePointFile) {
  const struct {
    const char* point_file;
    const char* directory;
    const char* lay_file;
  } cases[] = {
      {"tile.las", "", "tile.lay"},
      {"tile.kpz", "", "tile.lay"},
      {"flights/tile.LAS", "", "flights/tile.lay"},
      {"flights/tile.kpz", "layers", "layers/tile.lay"},
      {"flights/tile.kpz", "layers/", "layers/tile.lay"},
      {"C:\\flights\\tile.las", "layers", "layers/tile.lay"},
      {"d:tile.las", "/tmp", "/tmp/tile.lay"},
  };
  // The extension is replaced by .lay whatever its case. A non-empty directory replaces the point
  // file's own folder, with or without a trailing slash, and also for backslash and drive-letter
  // paths. An empty directory keeps the original folder.
  for (const auto& c : cases) EXPECT_EQ(lay_file_name(c.point_file, c.directory), c.lay_file) << c.point_file;
}

}  // namespace
}  // namespace tinrise
