#include "tool/height_pass.h"

#include <sched.h>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "las/core/fixed_text.h"
#include "las/core/las_quantizer.h"
#include "las/io/las_reader_las.h"
#include "las/io/las_writer_las.h"
#include "layers/las_layer_writer.h"
#include "options/open/las_reader_factory.h"
#include "options/open/las_writer_factory.h"
#include "tin/tin_vertex.h"
#include "tool/las_writer_skip_deleted.h"
#include "tool/output_file.h"
#include "tool/stored_records.h"

namespace tinrise {
namespace {

constexpr char height_attribute_name[] = "height above ground";

// Halves away from zero, saturating far outside the 64-bit range.
std::int64_t nearest_integer(double value) {
  if (!(value > -9.2e18)) return value != value ? 0 : INT64_MIN;
  if (value >= 9.2e18) return INT64_MAX;
  return static_cast<std::int64_t>(value >= 0.0 ? value + 0.5 : value - 0.5);
}

LASextraAttribute height_attribute(bool precise) {
  LASextraAttribute attribute(precise ? 6 : 4, height_attribute_name, "vertical point to TIN distance");
  attribute.options = precise ? 8 : 24;
  attribute.scale[0] = precise ? 0.001 : 0.01;
  attribute.offset[0] = precise ? 0.0 : 250.0;
  return attribute;
}

void apply_projection(const HeightRun& run, LASheader& header) {
  if (!run.has_geo_keys) return;
  const std::uint16_t keys = static_cast<std::uint16_t>(run.geo_keys.size());
  std::vector<std::uint8_t> directory(8 + 8 * static_cast<std::size_t>(keys));
  const std::uint16_t head[4] = {1, 1, 0, keys};
  std::memcpy(directory.data(), head, 8);
  std::memcpy(directory.data() + 8, run.geo_keys.data(), 8 * static_cast<std::size_t>(keys));
  // The lengths are taken before the payloads move into the records (the
  // order in which arguments are evaluated is not fixed).
  const auto directory_length = static_cast<std::uint16_t>(directory.size());
  header.set_vlr("LASF_Projection", 34735, directory_length, std::move(directory));
  if (!run.geo_doubles.empty()) {
    std::vector<std::uint8_t> doubles(8 * run.geo_doubles.size());
    std::memcpy(doubles.data(), run.geo_doubles.data(), doubles.size());
    const auto doubles_length = static_cast<std::uint16_t>(doubles.size());
    header.set_vlr("LASF_Projection", 34736, doubles_length, std::move(doubles));
  } else {
    header.drop_vlr("LASF_Projection", 34736);
  }
  header.drop_vlr("LASF_Projection", 34737);
}

// Where the extra bytes of an input point go in the output point when the
// height attribute is added.
struct ByteMove {
  int from, to, length;
};

struct ExtraBytesLayout {
  int height_offset = -1;
  std::vector<ByteMove> moves;  // attributes that sit elsewhere in the output
};

// Adds the height attribute to the output header. Bytes of the records that
// no attribute describes are described first, so that appending the height
// behind them does not overwrite them; an earlier height attribute that is
// not the last one is removed and the attributes behind it move up.
bool add_height_attribute(LASheader& header, bool precise, ExtraBytesLayout& layout) {
  const int base = las_point_type_base_size(header.point_data_format & 0x3F);
  int undocumented = base < 0 ? 0 : header.point_data_record_length - base - header.attributes_size();
  while (undocumented > 0) {
    LASextraAttribute raw(0, "undocumented extra bytes", "kept as they were");
    raw.options = static_cast<std::uint8_t>(undocumented > 255 ? 255 : undocumented);
    header.add_attribute(raw);
    undocumented -= raw.options;
  }
  const int previous_total = header.attributes_size();
  const int old_index = header.find_attribute(height_attribute_name);
  if (old_index >= 0) {
    const int removed_length = header.attribute_lengths[old_index];
    for (int i = old_index + 1; i < header.attribute_count(); i++) {
      const int from = header.attribute_offsets[i];
      layout.moves.push_back({from, from - removed_length, header.attribute_lengths[i]});
    }
    header.remove_attribute(old_index);
  }
  const int index = header.add_attribute(height_attribute(precise));
  layout.height_offset = header.attribute_offsets[index];
  header.refresh_extra_bytes_vlr();
  const int record_length = header.point_data_record_length + header.attributes_size() - previous_total;
  if (record_length > 65535) {
    std::fprintf(stderr, "ERROR: point record of %d bytes is too long for the height attribute\n", record_length);
    return false;
  }
  header.point_data_record_length = static_cast<std::uint16_t>(record_length);
  header.compressor_config.reset();
  return true;
}

void store_height_attribute(LASpoint& out, const LASpoint& in, const ExtraBytesLayout& layout, bool precise,
                            float height) {
  for (const ByteMove& move : layout.moves) {
    if (move.from + move.length <= in.extra_byte_count) {
      std::memcpy(out.extra_bytes + move.to, in.extra_bytes + move.from, move.length);
    }
  }
  std::uint8_t* target = out.extra_bytes + layout.height_offset;
  if (precise) {
    const std::int32_t value = static_cast<std::int32_t>(static_cast<std::uint32_t>(nearest_integer(height * 1000.0)));
    std::memcpy(target, &value, 4);
  } else {
    const std::uint16_t value = static_cast<std::uint16_t>(nearest_integer((height - 250.0) * 100.0));
    std::memcpy(target, &value, 2);
  }
}

int classify_by_height(const HeightOptions& options, float height) {
  if (height < options.classify_below_value) return options.classify_below_class;
  if (height > options.classify_above_value) return options.classify_above_class;
  for (const ClassifyBand& band : options.classify_between) {
    if (band.min < height && height < band.max) return band.classification;
  }
  return -1;
}

void layer_failure(const char* input_name) {
  std::fprintf(stderr, "ERROR: a layer could not record a point of '%s'\n", input_name ? input_name : "");
}

// The class numbers of a mask in increasing order, after their count.
std::vector<std::uint32_t> ignored_classes(std::uint32_t mask) {
  std::vector<std::uint32_t> values{0};
  for (std::uint32_t c = 0; c < 32; c++) {
    if ((mask >> c) & 1u) values.push_back(c);
  }
  values[0] = static_cast<std::uint32_t>(values.size() - 1);
  return values;
}

// The layer writer of -olay with one layer per kind of change of the run. The
// first layer also records the identification texts of the changed header.
std::unique_ptr<LASlayerWriter> open_layer_writer(HeightRun& run, LASheader& header, LASreader& reader,
                                                  const std::string& input_name) {
  const HeightOptions& options = run.options;
  const std::string& command = options.command_line;
  auto layers = std::make_unique<LASlayerWriter>(&header);
  std::uint32_t bits = 0x30;
  const std::vector<std::uint32_t> ignored = options.ignore_classification_mask
                                                 ? ignored_classes(options.ignore_classification_mask)
                                                 : std::vector<std::uint32_t>{};
  // Dropping and the stored height do not spare the ignored classes (only
  // classifying does), so those two layers code every point.
  if (options.drop) {
    if (!layers->delete_points(bits, command)) {
      std::fprintf(stderr, "ERROR: adding layer delete point for '%s'\n", input_name.c_str());
      return nullptr;
    }
    bits = 0;
  }
  if (options.replace_z) {
    if (!layers->difference_field("Z", bits + 0x80000, command)) {
      std::fprintf(stderr, "ERROR: adding layer difference Z for '%s'\n", input_name.c_str());
      return nullptr;
    }
    bits = 0;
  }
  if (options.store_in_user_data) {
    if (!layers->replace_field("user_data", bits, command)) {
      std::fprintf(stderr, "ERROR: adding layer replace user_data for '%s'\n", input_name.c_str());
      return nullptr;
    }
    bits = 0;
  }
  if (options.classify) {
    std::vector<std::uint32_t> targets;
    auto add_target = [&targets](int classification) {
      if (classification < 0) return;
      for (std::uint32_t t : targets) {
        if (t == static_cast<std::uint32_t>(classification)) return;
      }
      targets.push_back(static_cast<std::uint32_t>(classification));
    };
    add_target(options.classify_below_class);
    add_target(options.classify_above_class);
    for (const ClassifyBand& band : options.classify_between) add_target(band.classification);
    std::vector<std::uint32_t> values{static_cast<std::uint32_t>(targets.size())};
    values.insert(values.end(), targets.begin(), targets.end());
    values.push_back(1);  // points that no rule classifies keep their class
    values.insert(values.end(), ignored.begin(), ignored.end());
    if (!layers->replace_field("classification", bits, command, values)) {
      std::fprintf(stderr, "ERROR: adding modification change classification for '%s'\n", input_name.c_str());
      return nullptr;
    }
  }
  layers->set_layer_directory(options.ilay ? options.ilay_directory : options.olay_directory);
  if (!layers->open(input_name.c_str(), &reader, options.ilay, false, 65536)) {
    std::fprintf(stderr, "ERROR: opening lasmodify file for '%s'\n", input_name.c_str());
    return nullptr;
  }
  return layers;
}

// The height of a point at z above triangle t at (qx, qy), the point's
// position as located. False after the no-apex error (printed when `report`).
bool interpolate_height(const TINvertex* vertices, double z, float qx, float qy, const TINtriangle* t, bool report,
                        float& height) {
  const double px = qx, py = qy;
  double surface;
  if (t->V[0] != TIN_ABSENT) {
    const TINvertex* k[3] = {&vertices[t->V[0]], &vertices[t->V[1]], &vertices[t->V[2]]};
    // The apex: the first corner whose x interval towards both others holds
    // px. One whose x is px itself spans no interval (interpolating from it
    // would give its own z for every q on that vertical line), so it serves
    // only when no other does, which happens only where q is that very
    // corner. All three are weighed without a branch: which one it is, is a
    // coin toss from one point to the next.
    const double x[3] = {k[0]->x, k[1]->x, k[2]->x};
    auto between = [](double a, double b, double v) { return ((a <= v) & (v <= b)) | ((b <= v) & (v <= a)); };
    unsigned spans = 0, apexes = 0;
    for (int i = 0; i < 3; i++) {
      const double ax = x[i], bx = x[(i + 1) % 3], cx = x[(i + 2) % 3];
      const bool span = (ax != bx) & (ax != cx) & between(ax, bx, px) & between(ax, cx, px);
      spans |= static_cast<unsigned>(span) << i;
      apexes |= static_cast<unsigned>(span & (ax != px)) << i;
    }
    const unsigned candidates = apexes ? apexes : spans;
    const int apex = candidates ? std::countr_zero(candidates) : -1;
    if (apex < 0) {
      if (!report) return false;
      std::fprintf(stderr, "ERROR: x %g coordinate not contained in x interval of two edges\n", px);
      return false;
    }
    const int qi = apex == 0 ? 1 : 0;
    const int ri = apex == 2 ? 1 : 2;
    const double Px = k[apex]->x, Py = k[apex]->y, Pz = k[apex]->z;
    const double t1 = (px - Px) / (k[qi]->x - Px);
    const double y1 = Py + (k[qi]->y - Py) * t1, z1 = Pz + (k[qi]->z - Pz) * t1;
    const double t2 = (px - Px) / (k[ri]->x - Px);
    const double y2 = Py + (k[ri]->y - Py) * t2, z2 = Pz + (k[ri]->z - Pz) * t2;
    surface = y1 == y2 ? Pz : z2 + (py - y2) / (y1 - y2) * (z1 - z2);
  } else {
    const TINvertex* v1 = &vertices[t->V[1]];
    const TINvertex* v2 = &vertices[t->V[2]];
    const double d1 = std::hypot(px - v1->x, py - v1->y);
    const double d2 = std::hypot(px - v2->x, py - v2->y);
    surface = (d1 * v2->z + d2 * v1->z) / (d1 + d2);
  }
  height = static_cast<float>(z - surface);
  return true;
}

// A point on a ground vertex lies on the surface exactly there: its height is
// its z minus the vertex's.
float height_on_vertex(const TINvertex* vertices, std::int32_t vertex, double z) {
  return static_cast<float>(z - static_cast<double>(vertices[vertex].z));
}

// What happens to each point once its height is known, in file order: it is
// dropped (written marked deleted), or its height is stored and its class
// set by height, and it is written.
class PointSink {
 public:
  // With `modified` (layer mode) the changes go into that copy of each point
  // as read, so that the layers record only what differs from it.
  PointSink(const HeightOptions& options, LASwriter& writer, LASpoint* output_point, LASpoint* modified,
            LASlayerWriter* layer_writer, const ExtraBytesLayout& layout, double z_scale,
            ProgressLine& progress)
      : options_(options),
        writer_(writer),
        output_point_(output_point),
        modified_(modified),
        layer_writer_(layer_writer),
        layout_(layout),
        z_scale_(z_scale),
        progress_(progress) {}

  void put(LASpoint& in, float height) {
    if (failed) return;
    points++;
    progress_.advance(static_cast<std::int64_t>(points));
    const HeightOptions& options = options_;
    if (modified_) *modified_ = in;
    if (options.drop && (height < options.drop_below || height > options.drop_above ||
                         (options.drop_between_min < height && height < options.drop_between_max))) {
      dropped++;
      LASpoint& gone = modified_ ? *modified_ : in;
      gone.deleted_flag = 1;
      write(gone);
      gone.deleted_flag = 0;
      return;
    }
    LASpoint& out = output_point_ ? *output_point_ : modified_ ? *modified_ : in;
    if (output_point_) {
      out = in;
      store_height_attribute(out, in, layout_, options.store_precise, height);
    }
    if (options.replace_z) out.Z = static_cast<std::int32_t>(nearest_integer(height / z_scale_));
    if (options.store_in_user_data) out.user_data = user_data(height);
    if (options.classify && !((options.ignore_classification_mask >> in.classification) & 1u)) {
      const int classification = classify_by_height(options, height);
      if (classification >= 0) {
        out.classification = static_cast<std::uint8_t>(classification);
        out.extended_classification = static_cast<std::uint8_t>(classification);
      }
    }
    // The inventory directly, not through a virtual call per point: a
    // dropped point never gets here, so no writer would count it otherwise.
    if (write(out)) writer_.inventory.add(out);
  }

  // put() for a run that only stores the height in the user data, on a
  // point given as its stored record (whose user data byte is byte 17 in
  // every point type; x, y, z lead it, the return number is the low bits of
  // byte 14); the caller writes the record.
  void put_record(std::uint8_t* record, bool extended, float height) {
    points++;
    progress_.advance(static_cast<std::int64_t>(points));
    record[17] = user_data(height);
    std::int32_t xyz[3];
    std::memcpy(xyz, record, sizeof(xyz));
    writer_.inventory.add(xyz[0], xyz[1], xyz[2], record[14] & (extended ? 15 : 7));
  }

  std::uint64_t points = 0;
  std::uint32_t dropped = 0, below_count = 0, above_count = 0;
  float below_sum = 0.0f, above_sum = 0.0f;
  // A layer could not code a point; nothing more is written.
  bool failed = false;

 private:
  // The height in the user data's units, clamped to a byte; the clamped ones
  // are counted for the warnings of -very_verbose.
  std::uint8_t user_data(float height) {
    const std::int64_t value = nearest_integer(height * options_.scale_u);
    if (value < 0) {
      below_count++;
      below_sum += height;
      return 0;
    }
    if (value > 255) {
      above_count++;
      above_sum += height;
      return 255;
    }
    return static_cast<std::uint8_t>(value);
  }

  // A point file's writer reports its own failures at close; a layer's
  // refusal is noted here.
  bool write(LASpoint& point) {
    if (writer_.put_point(point) || !layer_writer_) return true;
    failed = true;
    return false;
  }

  const HeightOptions& options_;
  LASwriter& writer_;
  LASpoint* output_point_;
  LASpoint* modified_;
  LASlayerWriter* layer_writer_;
  const ExtraBytesLayout& layout_;
  double z_scale_;
  ProgressLine& progress_;
};

// ---- the height pass on several threads ----
//
// The reading thread (the caller's) fills blocks of points in file order;
// locating threads find the triangle and interpolate the height of every
// point of a block; one thread takes the blocks in file order, settles what
// only file order can decide, and writes. The TIN is complete and read-only.
//
// What file order decides, and how the result stays exactly that of the
// single-threaded loop:
// - The walk of each point starts at the previous point's triangle, and
//   where a point lies on an edge or outside the ground's hull the triangle
//   found (and so the height) depends on that start. A locating thread
//   cannot know the start of its block's first point. It notes for every
//   point the start it used; the writing thread, which knows the true start,
//   takes the result when the two agree, or when the point lies strictly
//   inside a finite triangle (every walk ends there: the locating thread
//   checks this until its chain is known to be right again). Otherwise it
//   locates the point again from the true start, as the single-threaded
//   loop would.
// - A point on a ground vertex takes the vertex's height, whatever the
//   start, and the next walk starts at the vertex's own triangle (the same
//   for every start), so a thread's chain stays right through it.
// - Random filters and transforms draw from the shared generator only in
//   the reader, on the reading thread (the caller's): the locating and
//   writing threads draw nothing, so the generator ends as the
//   single-threaded loop leaves it.
// - Errors of the walk are not printed by the locating threads: the writing
//   thread repeats the find in file order, where the message belongs.
//
// Where the run only stores heights in the user data and the output holds
// uncompressed records of the input's items, blocks carry the records as
// stored instead of points: the reader copies (or decodes) each record into
// the block, or takes it from the ground pass's spill; the locating threads
// take x, y, z and the class from its bytes; the writing thread sets the
// user data byte and writes the block's records in one piece.

constexpr int block_points_default = 4096;

enum class Kind : std::uint8_t { ground, located, on_vertex, in_order };

struct Block {
  std::unique_ptr<LASpoint[]> points;  // or, for runs on records:
  std::vector<std::uint8_t> records;
  std::vector<float> heights;
  std::vector<const TINtriangle*> starts, found;
  std::vector<Kind> kinds;
  std::vector<std::uint8_t> unique;
  int count = 0;
  enum class Stage { free, read, computed } stage = Stage::free;
};

int block_points() {
  // Small blocks for the equality tests, which then cross many block edges.
  const char* text = std::getenv("TINRISE_BLOCK_POINTS");
  const int value = text ? std::atoi(text) : 0;
  return value > 0 && value <= (1 << 20) ? value : block_points_default;
}

// The points of a block, as points or as stored records.
class BlockPoints {
 public:
  BlockPoints(const LAScoordinateQuantizer& quantizer, int record_size, bool extended)
      : quantizer_(quantizer), record_size_(record_size), extended_(extended) {}

  RecordPlace place(const Block& block, int i) const {
    if (record_size_ == 0) {
      const LASpoint& point = block.points[i];
      return {point.dequantize_x(), point.dequantize_y(), point.dequantize_z(), point.classification};
    }
    return record_place(block.records.data() + static_cast<std::size_t>(i) * record_size_, extended_, quantizer_);
  }

 private:
  const LAScoordinateQuantizer& quantizer_;
  const int record_size_;  // 0: the block holds points
  const bool extended_;
};

void locate_block(const GroundSurface& ground, std::uint32_t ground_mask, const BlockPoints& source, Block& block,
                  const TINtriangle*& hint) {
  bool synced = false;  // whether this thread's start is known to be the single-threaded one
  const TINvertex* vertices = TINvertices();
  for (int i = 0; i < block.count; i++) {
    const RecordPlace point = source.place(block, i);
    if ((ground_mask >> point.classification) & 1u) {
      block.kinds[i] = Kind::ground;
      continue;
    }
    const TINvertex q = tin_vertex_from(point.x, point.y, 0.0, ground.x0, ground.y0);
    bool error = false;
    const TINtriangle* t = TINfind_quiet(q.x, q.y, hint, error);
    float height = 0.0f;
    if (t == nullptr && !error) {
      // On a ground vertex: the next walk starts at the vertex's own
      // triangle, which the writing thread takes too.
      block.kinds[i] = Kind::on_vertex;
      block.heights[i] = height_on_vertex(vertices, TINcoincident_vertex(), point.z);
      block.found[i] = TINcoincident_triangle();
      if (block.found[i] != nullptr) {
        hint = block.found[i];
        synced = true;
      }
      continue;
    }
    if (t == nullptr || !interpolate_height(vertices, point.z, q.x, q.y, t, false, height)) {
      block.kinds[i] = Kind::in_order;  // an error, repeated in file order where it is printed
      synced = false;
      continue;
    }
    block.kinds[i] = Kind::located;
    block.starts[i] = hint;
    block.found[i] = t;
    block.heights[i] = height;
    block.unique[i] = !synced && TINstrictly_inside(t, q.x, q.y);
    if (block.unique[i]) synced = true;
    hint = t;
  }
}

bool height_at(const GroundSurface& ground, double x, double y, double z, const TINtriangle*& hint, float& height);

// Where a run's blocks carry stored records: the input that reads them and
// the output that writes them.
struct RecordPassage {
  LASreaderLAS* reader = nullptr;
  LASwriterLAS* writer = nullptr;
  int record_size = 0;
  bool extended = false;  // LAS 1.4 records
  // The records of the ground pass's read, read instead of the input.
  RecordSpill* spill = nullptr;
};

class Pipeline {
 public:
  Pipeline(const GroundSurface& ground, LASreader& reader, PointSink& sink, int threads, std::uint32_t ground_mask,
           const RecordPassage& records)
      : ground_(ground),
        reader_(reader),
        sink_(sink),
        locators_(threads),
        block_size_(block_points()),
        quantizer_(reader.header),
        ground_mask_(ground_mask),
        records_(records),
        source_(quantizer_, records.record_size, records.extended) {}

  bool run() {
    blocks_.resize(static_cast<std::size_t>(2 * locators_ + 4));
    const LASpoint& model = reader_.point;
    const std::size_t n = static_cast<std::size_t>(block_size_);
    for (Block& block : blocks_) {
      if (records_.record_size > 0) {
        block.records.resize(n * static_cast<std::size_t>(records_.record_size));
      } else {
        block.points = std::make_unique<LASpoint[]>(n);
        for (std::size_t i = 0; i < n; i++) {
          if (!block.points[i].init(model.quantizer, model.items, model.attribute_set)) return false;
        }
      }
      block.heights.resize(n);
      block.starts.resize(n);
      block.found.resize(n);
      block.kinds.resize(n);
      block.unique.resize(n);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < locators_; i++) threads.emplace_back([this] { locate_loop(); });
    std::thread writer([this] { write_loop(); });
    read_loop();
    writer.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads) thread.join();
    return !failed_ && !reader_failed_;
  }

 private:
  // Fills the block from the spill; false at its end. Where the spill can no
  // longer be read, the input is read from the same point on instead.
  bool read_spilled(Block& block, int& count) {
    const std::uint64_t left = records_.spill->records() - spilled_;
    const int wanted = static_cast<int>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(block_size_)));
    if (wanted == 0) return false;
    if (records_.spill->read(block.records.data(), static_cast<std::size_t>(wanted))) {
      spilled_ += static_cast<std::uint64_t>(wanted);
      count = wanted;
      return true;
    }
    records_.spill = nullptr;
    if (!reader_.seek(static_cast<std::int64_t>(spilled_))) {
      std::fprintf(stderr, "ERROR: cannot read the input again from point %" PRIu64 "\n", spilled_);
      reader_failed_ = true;
    }
    return false;
  }

  bool read_next(Block& block, int count) {
    if (records_.record_size > 0) {
      return records_.reader->read_record_bytes(block.records.data() +
                                                static_cast<std::size_t>(count) * records_.record_size);
    }
    if (!reader_.next_point()) return false;
    block.points[count] = reader_.point;
    return true;
  }

  void read_loop() {
    std::uint64_t sequence = 0;
    bool more = true;
    while (more) {
      Block& block = blocks_[sequence % blocks_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        slot_free_.wait(lock, [&] { return block.stage == Block::Stage::free || failed_; });
        if (failed_) break;
      }
      int count = 0;
      bool filled = false;
      if (records_.spill) {
        filled = read_spilled(block, count);
        // Its end, or the input could not take over from it where it failed.
        if (!filled && (records_.spill || reader_failed_)) more = false;
      }
      while (more && !filled && count < block_size_) {
        if (!read_next(block, count)) {
          more = false;
          break;
        }
        count++;
      }
      block.count = count;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count > 0) {
          block.stage = Block::Stage::read;
          work_.push_back(&block);
          sequence++;
        }
      }
      work_ready_.notify_one();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      blocks_total_ = sequence;
    }
    block_done_.notify_all();
  }

  void locate_loop() {
    const TINtriangle* hint = nullptr;
    for (;;) {
      Block* block = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ready_.wait(lock, [&] { return !work_.empty() || stop_; });
        if (work_.empty()) return;
        block = work_.front();
        work_.pop_front();
      }
      locate_block(ground_, ground_mask_, source_, *block, hint);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        block->stage = Block::Stage::computed;
      }
      block_done_.notify_all();
    }
  }

  void write_loop() {
    const TINtriangle* hint = nullptr;
    for (std::uint64_t sequence = 0;; sequence++) {
      Block& block = blocks_[sequence % blocks_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        block_done_.wait(lock, [&] { return block.stage == Block::Stage::computed || sequence >= blocks_total_; });
        if (block.stage != Block::Stage::computed) break;
      }
      for (int i = 0; i < block.count; i++) {
        float height = 0.0f;
        const Kind kind = block.kinds[i];
        if (kind == Kind::located && (block.starts[i] == hint || block.unique[i])) {
          height = block.heights[i];
          hint = block.found[i];
        } else if (kind == Kind::on_vertex) {
          height = block.heights[i];
          if (block.found[i] != nullptr) hint = block.found[i];
        } else if (kind != Kind::ground) {
          const RecordPlace point = source_.place(block, i);
          if (!height_at(ground_, point.x, point.y, point.z, hint, height)) {
            fail();
            return;
          }
        }
        if (records_.record_size > 0) {
          sink_.put_record(block.records.data() + static_cast<std::size_t>(i) * records_.record_size,
                           records_.extended, height);
        } else {
          sink_.put(block.points[i], height);
        }
      }
      if (records_.record_size > 0) records_.writer->put_records(block.records.data(), block.count);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        block.stage = Block::Stage::free;
      }
      slot_free_.notify_one();
    }
  }

  void fail() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failed_ = true;
    }
    slot_free_.notify_all();
  }

  const GroundSurface& ground_;
  LASreader& reader_;
  PointSink& sink_;
  const int locators_;
  const int block_size_;
  const LAScoordinateQuantizer quantizer_;
  const std::uint32_t ground_mask_;
  RecordPassage records_;
  const BlockPoints source_;
  std::vector<Block> blocks_;
  std::mutex mutex_;
  std::condition_variable slot_free_, work_ready_, block_done_;
  std::deque<Block*> work_;
  std::uint64_t blocks_total_ = UINT64_MAX;
  bool stop_ = false;
  bool failed_ = false;
  std::uint64_t spilled_ = 0;    // records taken from the spill
  bool reader_failed_ = false;  // the input could not take over from the spill
};

}  // namespace

int height_pass_threads(const HeightOptions& options) {
  if (options.threads > 0) return options.threads;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count < 1 ? 1 : (count > 64 ? 64 : count);
}

namespace {

bool run_pipeline(const GroundSurface& ground, LASreader& reader, PointSink& sink, int threads,
                  std::uint32_t ground_mask, const RecordPassage& records) {
  Pipeline pipeline(ground, reader, sink, threads, ground_mask, records);
  return pipeline.run();
}

// The same items, in the same order and sizes (whatever their codec
// versions): the same record layout.
bool same_records(const std::vector<LASitem>& a, const std::vector<LASitem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); i++) {
    if (a[i].type != b[i].type || a[i].size != b[i].size) return false;
  }
  return true;
}

// Whether the height pass can pass the input's records to the output as
// stored, setting only their user data byte.
RecordPassage record_passage(const HeightOptions& options, LASreader& reader, LASwriter& writer) {
  RecordPassage passage;
  if (!heights_only_in_user_data(options)) return passage;
  auto* record_reader = dynamic_cast<LASreaderLAS*>(&reader);
  auto* record_writer = dynamic_cast<LASwriterLAS*>(&writer);
  if (!record_reader || !record_writer || !record_reader->hands_out_records()) return passage;
  const std::vector<LASitem>* items = record_writer->record_items();
  if (!items || !same_records(*items, reader.point.items) || !records_start_with_core(*items, passage.extended)) {
    return passage;
  }
  passage.reader = record_reader;
  passage.writer = record_writer;
  passage.record_size = reader.point.point_size;
  return passage;
}

bool height_at(const GroundSurface& ground, double x, double y, double z, const TINtriangle*& hint, float& height) {
  const TINvertex q = tin_vertex_from(x, y, 0.0, ground.x0, ground.y0);
  const TINtriangle* t = TINfind(q.x, q.y, hint);
  if (t == nullptr) {
    if (TINfailed()) return false;
    // The next walk starts at the vertex's own triangle, as the threads' walks do.
    height = height_on_vertex(TINvertices(), TINcoincident_vertex(), z);
    if (const TINtriangle* at = TINcoincident_triangle()) hint = at;
    return true;
  }
  hint = t;
  return interpolate_height(TINvertices(), z, q.x, q.y, t, true, height);
}

}  // namespace

bool height_above_surface(const GroundSurface& ground, const LASpoint& point, const TINtriangle*& hint, float& height) {
  return height_at(ground, point.dequantize_x(), point.dequantize_y(), point.dequantize_z(), hint, height);
}

bool run_height_pass(HeightRun& run, std::unique_ptr<LASreader>& reader) {
  const HeightOptions& options = run.options;
  const GroundSurface& ground = run.ground;

  // The output header: a deep copy of the input's, so the reader keeps its own.
  LASheader header = reader->header;
  apply_projection(run, header);
  ExtraBytesLayout layout;
  if (options.store_as_extra_bytes && !add_height_attribute(header, options.store_precise, layout)) return false;
  copy_fixed_text(header.system_identifier, sizeof(header.system_identifier), suite_system_identifier, 31);
  char software[64];
  std::snprintf(software, sizeof(software), "tinrise (%d) %s", tool_version, installation_label);
  copy_fixed_text(header.generating_software, sizeof(header.generating_software), software, 31);
  if (options.replace_z) header.z_offset = 0.0;

  LASpoint output_point;
  const bool separate_output = options.store_as_extra_bytes;
  if (separate_output &&
      !output_point.init(&header, header.point_data_format & 0x3F, header.point_data_record_length, &header)) {
    return false;
  }

  LASwriterFactory& write_opener = run.write_opener;
  // Counts and box change whenever points move, vanish or come from several
  // files, pass an area query or were only estimated: a LAY file's header
  // follows them then, and a piped output is completed before it is passed on.
  const bool points_differ = points_may_differ_from_header(options, run.read_opener);
  write_opener.set_spool_unseekable(points_differ);
  const char* input_name = run.read_opener.current_input_name();
  // Layer mode: the changes go into the modified point, a copy of the point
  // as read, and the layers record only what differs.
  const bool layer_mode = options.olay;
  LASpoint modified;
  std::unique_ptr<LASwriter> writer;
  LASlayerWriter* layer_writer = nullptr;
  if (layer_mode) {
    modified.init(&header, header.point_data_format & 0x3F, header.point_data_record_length, &header);
    auto layers = open_layer_writer(run, header, *reader, input_name ? input_name : "");
    if (!layers) return false;
    layer_writer = layers.get();
    writer = std::move(layers);
  } else {
    if (!write_opener.has_output()) write_opener.derive_output_name(input_name, -1);
    writer = write_opener.open(header);
    if (writer && options.drop) writer = std::make_unique<LASwriterSkipDeleted>(std::move(writer));
  }
  // The layer writer discards what it started; a point file is removed.
  auto abandon = [&]() {
    if (layer_writer) {
      layer_writer->discard();
      writer.reset();
    } else {
      abandon_output(write_opener, writer);
    }
  };
  if (!writer) {
    std::fprintf(stderr, "ERROR: could not open laswriter\n");
    return false;
  }
  if (options.verbose) {
    const std::int64_t vertices = ground.from_file ? 0 : ground.vertex_count;
    std::fprintf(stderr, "third pass. computing heights for %" PRId64 " points ...\n", reader->point_count - vertices);
  }
  PointSink sink(options, *writer, separate_output ? &output_point : nullptr, layer_mode ? &modified : nullptr,
                 layer_writer, layout, header.z_scale_factor, run.progress);
  // Cleared whichever way the pass ends, before its closing messages.
  struct ProgressEnd {
    ProgressLine& line;
    ~ProgressEnd() { line.end(); }
  } progress_end{run.progress};
  run.progress.begin("computing heights", reader->point_count);
  // The layer writer codes each point against the reader's current point, so
  // with layers the reader must not run ahead of the writing.
  const int threads = layer_mode ? 1 : height_pass_threads(options);
  if (threads > 1) {
    RecordPassage records =
        points_differ || layer_mode ? RecordPassage{} : record_passage(options, *reader, *writer);
    // The ground pass kept this input's records when decoding it costs more
    // than reading them back.
    const RecordSpill& spill = run.spill;
    const auto size = static_cast<std::uint32_t>(records.record_size);
    if (size > 0 && spill.ready() && spill.record_size() == size && reader->point_count >= 0 &&
        spill.records() == static_cast<std::uint64_t>(reader->point_count)) {
      records.spill = &run.spill;
    }
    if (!run_pipeline(ground, *reader, sink, threads, options.ground_classification_mask, records)) {
      abandon();
      return false;
    }
  } else {
    const std::uint32_t ground_mask = options.ground_classification_mask;
    LASpoint& in = reader->point;
    const TINtriangle* hint = nullptr;
    while (!sink.failed && reader->next_point()) {
      float height = 0.0f;
      if (!((ground_mask >> in.classification) & 1u) && !height_above_surface(ground, in, hint, height)) {
        abandon();
        return false;
      }
      sink.put(in, height);
    }
  }
  run.progress.end();
  run.spill.discard();
  // A layer that cannot code a value ends the run, or the LAY file would lie.
  if (sink.failed) {
    layer_failure(input_name);
    abandon();
    return false;
  }
  const std::uint32_t dropped = sink.dropped, below_count = sink.below_count, above_count = sink.above_count;
  const float below_sum = sink.below_sum, above_sum = sink.above_sum;
  const std::uint64_t points_read = sink.points;

  // Damaged input ends the run: its output would silently lack points.
  if (reader->read_failed()) {
    abandon();
    return false;
  }
  if (options.very_verbose) {
    if (below_count > 0) {
      std::fprintf(stderr, "WARNING: %u non-ground points had a height below 0 (average: %.2f)\n", below_count,
                   below_sum / below_count);
    }
    if (above_count > 0) {
      std::fprintf(stderr, "WARNING: %u non-ground points had a height above 255 (average: %.2f)\n", above_count,
                   above_sum / above_count);
    }
  }
  if (layer_writer) {
    if (points_differ) writer->patch_header(&header, true, false);
    writer->close(true);
    const bool failed = writer->has_failed();
    if (failed) layer_writer->discard();
    writer.reset();
    if (failed) return false;
  } else {
    settle_header(*writer, header);
    if (!close_output(write_opener, writer)) return false;
  }
  if (options.verbose && dropped > 0) {
    std::fprintf(stderr, "dropped %u of %" PRIu64 " points\n", dropped, points_read);
  }
  reader->close();
  reader.reset();
  if (!ground.from_file) {
    run.ground.point_buffer.clear();
    run.ground.point_buffer.shrink_to_fit();
  }
  return true;
}

}  // namespace tinrise
