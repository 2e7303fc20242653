// Writes the generated part of the fuzz seed corpora with the library's own
// writer: small LAS and .kpz files of every point type 0 to 10, with and
// without extra bytes, in every compressor and item codec version the writer
// makes (pointwise and chunked with version-1 and version-2 items for types 0
// to 5, layered for 6 to 10), so that every item codec, the wave packet and
// version-1 BYTE codecs included, is reached by some seed; and LAX index
// files. Usage: make_seeds FOLDER (files go into FOLDER/las, FOLDER/kpz,
// FOLDER/index; tests/fuzz/make_corpus.sh runs it).
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "las/core/bytestream_file.h"
#include "las/io/las_writer_las.h"
#include "support/lax_writer.h"

using namespace tinrise;

namespace {

std::uint32_t state = 12345;
std::uint32_t next(std::uint32_t range) {
  state = state * 1664525u + 1013904223u;
  return (state >> 8) % range;
}

const int base_sizes[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

// `count` points of a hilly little survey: ground (class 2) and vegetation,
// several returns, colours, times, wave packets and extra bytes that change
// in small and large steps, so that the codecs take every branch.
bool write_file(const std::string& path, int type, int extra, std::uint16_t compressor, int version, int chunk,
                int count) {
  LASheader header;
  const bool v14 = type >= 6;
  if (v14) {
    header.version_minor = 4;
    header.header_size = 375;
    header.offset_to_point_data = 375;
  }
  header.point_data_format = static_cast<std::uint8_t>(type);
  header.point_data_record_length = static_cast<std::uint16_t>(base_sizes[type] + extra);
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 0.01;
  header.x_offset = 1000;
  header.y_offset = 2000;
  LASwriterLAS writer;
  if (!writer.open(path.c_str(), &header, compressor, version, chunk)) return false;
  LASpoint p;
  if (!p.init(&header, type, header.point_data_record_length, &header)) return false;
  double time = 1000.0;
  for (int i = 0; i < count; i++) {
    const double x = 1000 + (i % 10) * 1.5 + next(100) / 100.0;
    const double y = 2000 + (i / 10) * 1.5 + next(100) / 100.0;
    const bool ground = next(3) == 0;
    const double z = 100 + std::sin(x / 5) * 3 + (ground ? 0 : next(2000) / 100.0);
    p.X = header.quantize_x(x);
    p.Y = header.quantize_y(y);
    p.Z = header.quantize_z(z);
    p.intensity = static_cast<std::uint16_t>(next(3) == 0 ? next(65536) : 200 + next(20));
    const int returns = 1 + static_cast<int>(next(v14 ? 6 : 4));
    const int ret = 1 + static_cast<int>(next(static_cast<std::uint32_t>(returns)));
    p.return_number = static_cast<std::uint8_t>(ret & 7);
    p.number_of_returns = static_cast<std::uint8_t>(returns & 7);
    p.extended_return_number = static_cast<std::uint8_t>(ret);
    p.extended_number_of_returns = static_cast<std::uint8_t>(returns);
    p.scan_direction_flag = next(2);
    p.edge_of_flight_line = next(10) == 0;
    const int cls = ground ? 2 : (next(4) == 0 ? 6 : 5);
    p.classification = static_cast<std::uint8_t>(cls);
    p.extended_classification = static_cast<std::uint8_t>(next(20) == 0 ? 40 + next(100) : cls);
    p.synthetic_flag = next(30) == 0;
    p.keypoint_flag = next(30) == 0;
    p.withheld_flag = next(40) == 0;
    p.extended_classification_flags = static_cast<std::uint8_t>(next(8) == 0 ? next(16) : 0);
    p.extended_scanner_channel = static_cast<std::uint8_t>(next(4));
    p.scan_angle_rank = static_cast<std::int8_t>(static_cast<int>(next(60)) - 30);
    p.extended_scan_angle = static_cast<std::int16_t>(static_cast<int>(next(30000)) - 15000);
    p.user_data = static_cast<std::uint8_t>(next(5) == 0 ? next(256) : 0);
    p.point_source_ID = static_cast<std::uint16_t>(i < count / 2 ? 7 : 8 + next(3));
    if (next(4) != 0) time += next(4) == 0 ? next(100000) / 10.0 : 0.00001 * next(10);
    p.gps_time = time;
    for (int c = 0; c < 4; c++) p.rgb[c] = static_cast<std::uint16_t>(next(3) == 0 ? next(65536) : (c + 1) * 4000 + next(300));
    if (type == 4 || type == 5 || type == 9 || type == 10) {
      p.wave_packet[0] = static_cast<std::uint8_t>(1 + next(3));
      const std::uint64_t offset = 1000 + static_cast<std::uint64_t>(i) * (next(5) == 0 ? 300 : 256);
      const std::uint32_t size = next(5) == 0 ? 300 : 256;
      const float location = static_cast<float>(next(1000)) / 10.0f, dx = 0.001f * next(100), dy = -0.002f,
                  dz = 1.0f;
      std::memcpy(p.wave_packet + 1, &offset, 8);
      std::memcpy(p.wave_packet + 9, &size, 4);
      std::memcpy(p.wave_packet + 13, &location, 4);
      std::memcpy(p.wave_packet + 17, &dx, 4);
      std::memcpy(p.wave_packet + 21, &dy, 4);
      std::memcpy(p.wave_packet + 25, &dz, 4);
    }
    for (int k = 0; k < extra; k++) p.extra_bytes[k] = static_cast<std::uint8_t>(next(4) == 0 ? next(256) : k + i / 7);
    writer.put_point(p);
    writer.tally_point(p);
  }
  writer.patch_header(&header, true);
  writer.close();
  return true;
}

bool write_bytes(const std::string& path, const test::Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 1;
  }
  const std::string folder = argv[1];
  for (const char* sub : {"/las", "/kpz", "/index"}) mkdir((folder + sub).c_str(), 0755);
  int failures = 0;
  auto check = [&](bool ok, const std::string& name) {
    if (!ok) {
      std::fprintf(stderr, "make_seeds: could not write %s\n", name.c_str());
      failures++;
    }
  };
  for (int type = 0; type <= 10; type++) {
    for (const int extra : {0, 3}) {
      const std::string stem = "type" + std::to_string(type) + (extra ? "_extra3" : "");
      // Uncompressed, for the LAS reader.
      std::string name = folder + "/las/" + stem + ".las";
      check(write_file(name, type, extra, 0, 0, -1, 30), name);
      if (type <= 5) {
        // Pointwise (unchunked) and chunked, each with version-1 and version-2 items.
        for (const int version : {1, 2}) {
          name = folder + "/kpz/" + stem + "_pointwise_v" + std::to_string(version) + ".kpz";
          check(write_file(name, type, extra, 1, version, -1, 40), name);
          name = folder + "/kpz/" + stem + "_chunked_v" + std::to_string(version) + ".kpz";
          check(write_file(name, type, extra, 2, version, 16, 40), name);
        }
      } else {
        name = folder + "/kpz/" + stem + "_layered.kpz";
        check(write_file(name, type, extra, 3, 0, 16, 40), name);
        name = folder + "/kpz/" + stem + "_layered_adaptive.kpz";
        check(write_file(name, type, extra, 3, 0, 0, 40), name);
      }
    }
  }
  // Indexes: a grid of points in cells at two levels, in the current layout
  // and the older one without "LASQ".
  std::vector<double> xs, ys;
  for (int i = 0; i < 200; i++) {
    xs.push_back(1000 + (i % 20) * 5.0);
    ys.push_back(2000 + (i / 20) * 10.0);
  }
  for (const std::uint32_t levels : {1u, 2u, 3u}) {
    for (const bool older : {false, true}) {
      test::LaxBuildOptions options;
      options.levels = levels;
      options.split_above = 20;
      options.join_gap = older ? 3 : 0;
      test::LaxIndex index = test::build_lax_index(xs, ys, options);
      index.older_layout = older;
      const std::string name =
          folder + "/index/levels" + std::to_string(levels) + (older ? "_older" : "") + ".lax";
      check(write_bytes(name, test::lax_bytes(index)), name);
    }
  }
  return failures == 0 ? 0 : 1;
}
