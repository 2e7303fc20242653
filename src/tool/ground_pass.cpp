#include "tool/ground_pass.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "las/core/las_quantizer.h"
#include "common/random.h"
#include "formats/las_reader_txt.h"
#include "las/io/las_reader_las.h"
#include "layers/las_layered_reader.h"
#include "options/open/las_reader_factory.h"
#include "options/open/las_writer_factory.h"
#include "tin/tin_vertex.h"
#include "tool/input_layers.h"
#include "tool/output_file.h"
#include "tool/height_pass.h"
#include "tool/run_clock.h"

namespace tinrise {
namespace {

const char* const support_line = "       please contact support@pelotrax.example for assistance\n";

bool is_ground(const LASpoint& point, std::uint32_t mask) { return (mask >> point.classification) & 1u; }

// The x-y box of the points a pass collected.
struct PointBox {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  void add(double px, double py) {
    min_x = std::min(min_x, px);
    min_y = std::min(min_y, py);
    max_x = std::max(max_x, px);
    max_y = std::max(max_y, py);
  }
};

// Whether the header's box can give the origin: the minimum of the box, which
// lies at the data, so that the 32-bit vertices keep their precision. A box
// the reader warned about (a maximum below its minimum, or NaN, on any axis)
// or with an infinite bound may lie anywhere: the points' own minimum
// replaces it.
bool box_is_sound(double min_x, double min_y, double max_x, double max_y, const LASheader& header) {
  return max_x >= min_x && max_y >= min_y && header.max_z >= header.min_z && std::isfinite(min_x) &&
         std::isfinite(min_y) && std::isfinite(max_x) && std::isfinite(max_y);
}

// The input as messages name it.
const char* input_label(const HeightRun& run) {
  const char* name = run.read_opener.current_input_name();
  return name ? name : "stdin";
}

// Whether the reader's header holds the box of its points before they are
// read. A text file's box is known only after a whole read: until then its
// header holds the first point, or, under an area query, no box at all.
bool box_known_before_reading(const LASreader& reader) {
  const auto* text = dynamic_cast<const LASreaderTXT*>(&reader);
  return text == nullptr || text->box_is_known();
}

// The ground points of the one read of a file, kept until their count is
// known. With a sound box known before the read the origin is known before
// the first point and every point becomes its vertex at once, in the array
// the TIN will use; otherwise the coordinates wait for the points' own
// minimum. The TIN itself
// draws from the shared generator (a swap every 256 insertions, tin.cpp), and
// random filters and transforms of the reader reseed that generator for
// every point they see: where the reader drew since the previous ground
// point, the state it left is noted, so that appending the vertices after
// the read makes exactly the draws that appending each one right after its
// point was read would make.
//
// With more than one thread, and a sound box, the TIN is built while the
// file is read: a second thread appends each vertex once it is in the array,
// which is reserved for the header's point count (up to reserve_limit) and
// so never moves, in a TIN prepared for that many. Its messages wait until
// the read is over, and are printed where appending after the read would
// print them. Where that cannot give the same result (the reader draws from
// the generator, or more ground points come than were reserved) the thread
// stops, and the vertices are appended after the read as without it.
class GroundCollection {
 public:
  static constexpr std::int64_t reserve_limit = std::int64_t{1} << 24;

  GroundCollection(bool direct, double x0, double y0, std::int64_t point_count, bool concurrent)
      : direct_(direct), x0_(x0), y0_(y0), uses_seen_(random_uses()) {
    // Address space only: the pages not filled are never touched. A damaged
    // header may announce any count (a 3 KB file with 939 million points
    // asked for 11 GB), so the reservation stops at reserve_limit points; a
    // file that really holds more grows the array as its points come (and
    // the TIN is then built after the read).
    if (direct_ && point_count > 0) {
      const std::int64_t reserved = std::min<std::int64_t>(point_count, reserve_limit);
      try {
        vertices_.reserve(static_cast<std::size_t>(reserved));
      } catch (const std::bad_alloc&) {
      }
      if (concurrent && reserved >= 4 && vertices_.capacity() >= static_cast<std::size_t>(reserved)) {
        start_inserting(static_cast<int>(reserved));
      }
    }
  }

  ~GroundCollection() { stop_inserting(); }
  GroundCollection(const GroundCollection&) = delete;
  GroundCollection& operator=(const GroundCollection&) = delete;

  void add(const LASpoint& point) { add(point.dequantize_x(), point.dequantize_y(), point.dequantize_z()); }

  void add(double x, double y, double z) {
    const bool drew = random_uses() != uses_seen_;
    if (inserting_ && (drew || vertices_.size() == vertices_.capacity())) stop_inserting();
    if (drew) {
      draws_.push_back({counted_, random_state()});
      uses_seen_ = random_uses();
    }
    box_.add(x, y);
    if (!out_of_memory_) {
      try {
        if (direct_) {
          const TINvertex vertex = tin_vertex_from(x, y, z, x0_, y0_);
          if (unfit_index_ == UINT64_MAX && !fits(vertex)) {
            unfit_index_ = counted_;
            unfit_[0] = x, unfit_[1] = y, unfit_[2] = z;
          }
          vertices_.push_back(vertex);
          if (inserting_) publish(counted_ + 1);
        } else {
          coordinates_.push_back(x);
          coordinates_.push_back(y);
          coordinates_.push_back(z);
        }
      } catch (const std::bad_alloc&) {
        out_of_memory_ = true;
        release();
      }
    }
    counted_++;
  }

  // After the last point was read.
  void end() {
    drew_after_last_ = random_uses() != uses_seen_;
    end_state_ = random_state();
    if (inserting_) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        reading_done_ = true;
      }
      wake_.notify_all();
    }
  }

  std::uint64_t counted() const { return counted_; }
  // The box of every point added.
  const PointBox& box() const { return box_; }

  void release() {
    if (inserting_) {
      // No TIN after all: the one begun is dropped, and no failure of it counts.
      stop_inserting();
      TINclean(0, nullptr);
    }
    std::vector<TINvertex>().swap(vertices_);
    std::vector<double>().swap(coordinates_);
    std::vector<Draw>().swap(draws_);
  }

  // The vertex array and the TIN for exactly counted() vertices, the origin
  // set; the messages of a failed allocation as the counting pass had them.
  bool prepare(GroundSurface& ground) {
    const std::uint32_t n = static_cast<std::uint32_t>(counted_);
    if (inserting_) {
      // The TIN is being built on this very array: moving the vector keeps it.
      ground.x0 = x0_;
      ground.y0 = y0_;
      ground.point_buffer = std::move(vertices_);
      ground.vertex_count = 0;
      return true;
    }
    if (!direct_ && !out_of_memory_) {
      // No box was known before the read: the origin is the points' own
      // minimum, next to every vertex.
      x0_ = box_.min_x;
      y0_ = box_.min_y;
      try {
        vertices_.resize(n);
      } catch (const std::bad_alloc&) {
        out_of_memory_ = true;
      }
      if (!out_of_memory_) {
        for (std::uint32_t i = 0; i < n; i++) {
          const double* c = &coordinates_[3 * static_cast<std::size_t>(i)];
          vertices_[i] = tin_vertex_from(c[0], c[1], c[2], x0_, y0_);
          if (unfit_index_ == UINT64_MAX && !fits(vertices_[i])) {
            unfit_index_ = i;
            unfit_[0] = c[0], unfit_[1] = c[1], unfit_[2] = c[2];
          }
        }
        std::vector<double>().swap(coordinates_);
      }
    }
    if (out_of_memory_) {
      release();
      std::fprintf(stderr, "ERROR: cannot alloc point_buffer for %u points.\n", n);
      std::fputs(support_line, stderr);
      return false;
    }
    ground.x0 = x0_;
    ground.y0 = y0_;
    ground.point_buffer = std::move(vertices_);
    ground.vertex_count = 0;
    if (!TINclean(static_cast<int>(n), ground.point_buffer.data())) {
      std::fprintf(stderr, "ERROR: cannot alloc enough TIN triangles to triangulate %u points.\n", n);
      std::fputs(support_line, stderr);
      return false;
    }
    return true;
  }

  // Appends every vertex in the order read, the generator where the reader
  // left it at each; then leaves the generator where the read would have.
  // A vertex that does not fit 32-bit floats (absurd scale factors or
  // offsets) ends the run: the TIN cannot be built on infinite coordinates.
  bool append_all(GroundSurface& ground, const char* file_name, ProgressLine& progress) {
    const std::size_t n = static_cast<std::size_t>(counted_);
    std::size_t next_draw = 0;
    progress.begin("triangulating", static_cast<std::int64_t>(n));
    if (inserting_) return finish_inserting(ground, file_name, progress);
    for (std::size_t i = 0; i < n; i++) {
      progress.advance(static_cast<std::int64_t>(i));
      if (next_draw < draws_.size() && draws_[next_draw].index == i) random_seed(draws_[next_draw++].state);
      if (i == unfit_index_) {
        progress.end();
        std::fprintf(stderr, "ERROR: ground point (%g, %g, %g) of '%s' does not fit the TIN's 32-bit floats\n",
                     unfit_[0], unfit_[1], unfit_[2], file_name);
        return false;
      }
      ground.vertex_count++;
      if (!TINappend(&ground.point_buffer[i])) {
        progress.end();
        return false;
      }
    }
    progress.end();
    if (drew_after_last_) random_seed(end_state_);
    std::vector<Draw>().swap(draws_);
    return true;
  }

 private:
  struct Draw {
    std::uint64_t index;
    std::uint32_t state;
  };
  static bool fits(const TINvertex& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

  void start_inserting(int capacity) {
    std::string discarded;
    TINdefer_messages(&discarded);
    const bool cleaned = TINclean(capacity, vertices_.data());
    TINdefer_messages(nullptr);
    if (!cleaned) return;
    inserting_ = true;
    inserter_ = std::thread([this, state = random_state(), base = vertices_.data()] { insert(state, base); });
  }

  // Makes the first `count` vertices the inserting thread's to append.
  void publish(std::uint64_t count) {
    published_.store(count, std::memory_order_release);
    if (count % 4096 == 0) {
      { std::lock_guard<std::mutex> lock(mutex_); }
      wake_.notify_all();
    }
  }

  // The inserting thread: appends the vertices in order as they are
  // published, with its own generator started where the reader's stood.
  void insert(std::uint32_t state, const TINvertex* base) {
    random_seed(state);
    TINdefer_messages(&messages_);
    std::uint64_t i = 0;
    for (;;) {
      const std::uint64_t ready = published_.load(std::memory_order_acquire);
      if (i == ready) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || reading_done_ || published_.load(std::memory_order_acquire) > i; });
        if (stop_) break;
        if (reading_done_ && published_.load(std::memory_order_acquire) == i) break;
        continue;
      }
      for (; i < ready; i++) {
        if (i == unfit_index_.load(std::memory_order_relaxed)) {
          hit_unfit_ = true;
          break;
        }
        if ((i & 1023) == 0) {
          if (stop_.load(std::memory_order_relaxed)) break;
          appended_.store(i, std::memory_order_relaxed);
        }
        calls_++;
        if (!TINappend(base + i)) {
          append_failed_ = true;
          break;
        }
      }
      if (i < ready) break;
    }
    TINdefer_messages(nullptr);
    final_state_ = random_state();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    wake_.notify_all();
  }

  // Ends the inserting thread early; the TIN it began is left for TINclean.
  void stop_inserting() {
    if (!inserting_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    inserter_.join();
    inserting_ = false;
  }

  // After the read: waits for the last vertex, then ends as appending would.
  bool finish_inserting(GroundSurface& ground, const char* file_name, ProgressLine& progress) {
    // The TIN of n vertices uses about 2n records; their pages are backed
    // here, on this otherwise idle thread, rather than one by one as the
    // inserting thread first writes them.
    TINprefault(static_cast<int>(std::min<std::uint64_t>(2 * counted_, INT32_MAX)));
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!finished_) {
        wake_.wait_for(lock, std::chrono::milliseconds(50));
        progress.advance(static_cast<std::int64_t>(appended_.load(std::memory_order_relaxed)));
      }
    }
    inserter_.join();
    inserting_ = false;
    ground.vertex_count = calls_;
    if (hit_unfit_) {
      progress.end();
      std::fprintf(stderr, "ERROR: ground point (%g, %g, %g) of '%s' does not fit the TIN's 32-bit floats\n",
                   unfit_[0], unfit_[1], unfit_[2], file_name);
      return false;
    }
    if (append_failed_) {
      std::fputs(messages_.c_str(), stderr);
      progress.end();
      return false;
    }
    // The generator goes on from where the appending left it.
    if (final_state_ != random_state()) random_seed(final_state_);
    progress.end();
    return true;
  }

  bool direct_;
  double x0_, y0_;
  std::vector<TINvertex> vertices_;
  std::vector<double> coordinates_;
  PointBox box_;
  std::uint64_t counted_ = 0;
  bool out_of_memory_ = false;
  std::atomic<std::uint64_t> unfit_index_{UINT64_MAX};
  double unfit_[3] = {0.0, 0.0, 0.0};
  std::vector<Draw> draws_;
  std::uint64_t uses_seen_;
  bool drew_after_last_ = false;
  std::uint32_t end_state_ = 0;

  // The inserting thread and what it shares with the reading one.
  bool inserting_ = false;
  std::thread inserter_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<std::uint64_t> published_{0};
  std::atomic<std::uint64_t> appended_{0};  // for the progress line
  std::atomic<bool> stop_{false};  // set under mutex_, so that a wait sees it
  bool reading_done_ = false;  // under mutex_
  bool finished_ = false;      // under mutex_
  // Written by the inserting thread, read after it ended.
  int calls_ = 0;
  bool hit_unfit_ = false;
  bool append_failed_ = false;
  std::string messages_;
  std::uint32_t final_state_ = 0;
};

// The input as a reader of stored records, when the height pass could read
// this read's records again instead of decoding the input once more: a
// compressed input, in a run on threads that changes only the user data and
// writes LAS, or compressed LAS in chunks of a fixed size (the height pass
// passes records on as stored only there: the writer copies them, or its
// threads encode them). Null when not.
LASreaderLAS* spill_reader(const HeightRun& run, LASreader& reader) {
  if (height_pass_threads(run.options) < 2 || !heights_only_in_user_data(run.options)) return nullptr;
  const int format = run.write_opener.output_format();
  const bool encoded_from_records = format == LAS_FORMAT_KPZ && run.write_opener.points_per_chunk() > 0;
  if (format != LAS_FORMAT_DEFAULT && format != LAS_FORMAT_LAS && !encoded_from_records) return nullptr;
  const std::optional<Pakmor>& config = reader.header.compressor_config;
  if (!config || config->compressor == Pakmor::COMPRESSOR_NONE) return nullptr;
  auto* records = dynamic_cast<LASreaderLAS*>(&reader);
  return records && records->hands_out_records() ? records : nullptr;
}

// The read of the ground pass through stored records, each also kept in the
// run's spill. The spill stays only when the read ended without a message,
// so that reading the input again would deliver the same records silently.
// False, with nothing read, when no spill can be made.
bool read_and_spill(HeightRun& run, LASreaderLAS& reader, std::uint32_t mask, GroundCollection& collection) {
  const std::uint32_t size = reader.point.point_size > 0 ? static_cast<std::uint32_t>(reader.point.point_size) : 0;
  bool extended = false;
  constexpr std::size_t block = 4096;
  std::vector<std::uint8_t> records;
  if (records_start_with_core(reader.point.items, extended)) {
    try {
      records.resize(block * size);
    } catch (const std::bad_alloc&) {
    }
  }
  const std::uint64_t expected = reader.point_count > 0 ? static_cast<std::uint64_t>(reader.point_count) : 0;
  if (records.empty() || !run.spill.open(size, expected)) return false;
  // Layered records read for the ground decode only its fields; kept for the
  // height pass, they are decoded whole where the threads decode them.
  reader.decode_every_field_in_parallel();
  const LAScoordinateQuantizer& quantizer = reader.header;
  std::int64_t read = 0;
  for (bool more = true; more;) {
    std::size_t count = 0;
    while (count < block && (more = reader.read_record_bytes(records.data() + count * size))) count++;
    for (std::size_t i = 0; i < count; i++) {
      const RecordPlace place = record_place(records.data() + i * size, extended, quantizer);
      if ((mask >> place.classification) & 1u) collection.add(place.x, place.y, place.z);
      run.progress.advance(++read);
    }
    // Chunks the reader decodes itself (where the threads leave one, or
    // there are none) hold only the ground's fields: no spill then.
    if (!reader.delivered_every_field()) run.spill.discard();
    run.spill.append(records.data(), count);
  }
  if (reader.read_ended_quietly()) {
    run.spill.finish();
  } else {
    run.spill.discard();
  }
  return true;
}

void took(HeightRun& run, const char* format, std::uint64_t count) {
  if (!run.options.verbose) return;
  const double now = process_seconds();
  std::fprintf(stderr, format, now - run.timing_mark, count);
  run.timing_mark = now;
}

}  // namespace

bool reopen_input(HeightRun& run, std::unique_ptr<LASreader>& reader, bool remain_buffered) {
  if (reader->has_layers()) {
    // The point file is re-opened on its own and its layers loaded afresh:
    // the layers' decoders start again at the first point.
    std::unique_ptr<LASreader> inner = static_cast<LASlayeredReader&>(*reader).release_inner();
    reader.reset();
    if (!inner || !run.read_opener.reopen(inner.get(), remain_buffered)) {
      std::fprintf(stderr, "ERROR: could not re-open modified lasreader\n");
      return false;
    }
    reader = std::move(inner);
    return wrap_in_layers(run, reader, true);
  }
  if (!run.read_opener.reopen(reader.get(), remain_buffered)) {
    std::fprintf(stderr, "ERROR: could not re-open lasreader\n");
    return false;
  }
  return true;
}

bool build_ground_from_file(HeightRun& run) {
  HeightOptions& options = run.options;
  GroundSurface& ground = run.ground;
  LASreaderFactory ground_opener;
  ground_opener.add_input(options.ground_points_file.c_str(), false);
  if (!options.ground_parse_string.empty()) ground_opener.set_text_parse(options.ground_parse_string.c_str());

  if (!options.all_ground_points && (run.read_opener.input_count() == 1 || run.read_opener.is_merged())) {
    std::unique_ptr<LASreader> peek = run.read_opener.peek_input(0);
    if (!peek) {
      std::fprintf(stderr, "ERROR: could not open laspeek for bounding box\n");
      return false;
    }
    const LASheader& h = peek->header;
    const double e = 10.0 * std::max(h.max_x - h.min_x, h.max_y - h.min_y);
    ground_opener.set_area_rectangle(h.min_x - e, h.min_y - e, h.max_x + e, h.max_y + e);
    peek->close();
    run.read_opener.rewind_inputs();
  }

  std::unique_ptr<LASreader> reader = ground_opener.open();
  if (!reader) {
    std::fprintf(stderr, "ERROR: could not open ground points file\n");
    std::fprintf(stderr, "       ground points file '%s'\n", options.ground_points_file.c_str());
    return false;
  }
  if (options.verbose) {
    std::fprintf(stderr, "first pass. reading %" PRId64 " points to count ground points ... \n", reader->point_count);
  }
  // The origin comes from the ground file's own box: the area query around a
  // single input puts a box ten times the input's extent in the header. A
  // file whose box is not known before its points are read (text) takes the
  // origin and the box from the points, with or without the area query.
  double min_x, min_y, max_x, max_y;
  reader->get_input_bounding_box(min_x, min_y, max_x, max_y);
  const bool known =
      box_known_before_reading(*reader) && box_is_sound(min_x, min_y, max_x, max_y, reader->header);
  GroundCollection collection(known, min_x, min_y, reader->point_count, height_pass_threads(options) > 1);
  run.progress.begin("reading the ground file", reader->point_count);
  for (std::int64_t read = 1; reader->next_point(); read++) {
    collection.add(reader->point);
    run.progress.advance(read);
  }
  run.progress.end();
  collection.end();
  if (reader->read_failed()) return false;
  const std::uint64_t counted = collection.counted();
  took(run, "took %g sec. counted %" PRIu64 " ground points.\n", counted);

  const char* name = options.ground_points_file.c_str();
  if (counted < 4) {
    if (counted == 0) {
      std::fprintf(stderr, "ERROR: using zero ground points from '%s'.\n", name);
    } else {
      std::fprintf(stderr, "ERROR: using only %u ground points from '%s'.\n", static_cast<unsigned>(counted), name);
    }
    if (!options.all_ground_points) std::fprintf(stderr, "       try running with option '-all_ground_points'.\n");
    return false;
  }
  if (counted < 100) {
    std::fprintf(stderr, "WARNING: using only %u ground points from '%s'.\n", static_cast<unsigned>(counted), name);
    if (!options.all_ground_points) std::fprintf(stderr, "         better run with option '-all_ground_points'.\n");
  }
  if (counted > static_cast<std::uint64_t>(INT32_MAX)) {
    std::fprintf(stderr, "ERROR: cannot alloc point_buffer for %" PRIu64 " points.\n", counted);
    std::fputs(support_line, stderr);
    return false;
  }
  const std::uint32_t n = static_cast<std::uint32_t>(counted);
  if (!collection.prepare(ground)) return false;
  if (options.verbose) std::fprintf(stderr, "second pass. triangulating %u ground points ...\n", n);
  ground.from_file = true;
  ground.file_name = options.ground_points_file;
  // The overlap check compares the box the origin came from: the header's,
  // or the points' where the header had none.
  const PointBox& points = collection.box();
  ground.min_x = known ? reader->header.min_x : points.min_x;
  ground.min_y = known ? reader->header.min_y : points.min_y;
  ground.max_x = known ? reader->header.max_x : points.max_x;
  ground.max_y = known ? reader->header.max_y : points.max_y;
  if (!collection.append_all(ground, name, run.progress)) return false;
  if (!TINcomplete()) {
    if (!TINfailed()) {
      std::fprintf(stderr, "ERROR: the %u ground points of '%s' form degenerate TIN.\n",
                   static_cast<unsigned>(ground.vertex_count), name);
      if (!options.all_ground_points) std::fprintf(stderr, "       try running with option '-all_ground_points'.\n");
    }
    return false;
  }
  took(run, "took %g sec. triangulated %" PRIu64 " points.\n", static_cast<std::uint64_t>(ground.vertex_count));
  reader->close();
  options.ground_classification_mask = 0;
  return true;
}

void check_ground_overlap(HeightRun& run, const LASreader& reader) {
  if (!run.read_opener.header_is_complete()) return;
  const GroundSurface& g = run.ground;
  const LASheader& h = reader.header;
  if (g.min_x > h.max_x || g.min_y > h.max_y || g.max_x < h.min_x || g.max_y < h.min_y) {
    const char* input = input_label(run);
    std::fprintf(stderr, "WARNING: bounding boxes of '%s' and '%s' have no overlap\n", g.file_name.c_str(), input);
    std::fprintf(stderr, "         '%s' has bounding box:\n", g.file_name.c_str());
    std::fprintf(stderr, "         [%g,%g] to [%g,%g]\n", g.min_x, g.min_y, g.max_x, g.max_y);
    std::fprintf(stderr, "         '%s' has bounding box:\n", input);
    std::fprintf(stderr, "         [%g,%g] to [%g,%g]\n", h.min_x, h.min_y, h.max_x, h.max_y);
  }
}

GroundOutcome build_ground_from_input(HeightRun& run, std::unique_ptr<LASreader>& reader) {
  const HeightOptions& options = run.options;
  GroundSurface& ground = run.ground;
  const std::uint32_t mask = options.ground_classification_mask;
  if (options.verbose) {
    std::fprintf(stderr, "first pass. reading %" PRId64 " points to count ground points ... \n", reader->point_count);
  }
  // One read collects the ground points; what the counting pass printed
  // follows it, and the copy-or-skip decisions come from the same count.
  // The origin comes from the file's own box, which lies at its points: an
  // area query puts its area in the header, which may reach far beyond them
  // (and 32-bit vertices far from their origin lose their precision). A file
  // whose box is not known before its points are read (text) takes the
  // origin from the points.
  double min_x, min_y, max_x, max_y;
  reader->get_input_bounding_box(min_x, min_y, max_x, max_y);
  const bool known = box_known_before_reading(*reader) && box_is_sound(min_x, min_y, max_x, max_y, reader->header);
  GroundCollection collection(known, min_x, min_y, reader->point_count, height_pass_threads(options) > 1);
  run.progress.begin("reading ground points", reader->point_count);
  run.spill.discard();
  LASreaderLAS* records = spill_reader(run, *reader);
  if (!records || !read_and_spill(run, *records, mask, collection)) {
    for (std::int64_t read = 1; reader->next_point(); read++) {
      if (is_ground(reader->point, mask)) collection.add(reader->point);
      run.progress.advance(read);
    }
  }
  run.progress.end();
  collection.end();
  if (reader->read_failed()) return GroundOutcome::failed;
  const std::uint64_t counted = collection.counted();
  const bool loading = counted >= 4 && static_cast<std::int64_t>(counted) != reader->point_count;
  if (!loading) collection.release();
  reader->close();
  took(run, "took %g sec. counted %" PRIu64 " ground points.\n", counted);
  run.read_opener.set_decompress_selective(all_fields);

  // Why the file is copied or skipped begins the line that copy_or_skip
  // ends; the line is printed whole after the input is re-opened, so that a
  // warning of the re-opening stands on its own line before it.
  char reason[96] = "";
  if (counted == 0) {
    std::snprintf(reason, sizeof(reason), "zero points match classification mask %u.", mask);
  } else if (counted < 4) {
    std::snprintf(reason, sizeof(reason), "only %u points match classification_mask %u.",
                  static_cast<unsigned>(counted), mask);
  } else if (static_cast<std::int64_t>(counted) == reader->point_count) {
    std::snprintf(reason, sizeof(reason), "all points match classification_mask %u.", mask);
  }
  if (reason[0] != '\0') {
    if (!reopen_input(run, reader, options.remain_buffered)) return GroundOutcome::failed;
    return copy_or_skip(run, reader, reason) ? GroundOutcome::copied_or_skipped : GroundOutcome::failed;
  }
  if (counted > static_cast<std::uint64_t>(INT32_MAX)) {
    std::fprintf(stderr, "ERROR: cannot alloc point_buffer for %" PRIu64 " points.\n", counted);
    std::fputs(support_line, stderr);
    return GroundOutcome::failed;
  }
  const std::uint32_t g = static_cast<std::uint32_t>(counted);
  if (!collection.prepare(ground)) {
    return GroundOutcome::failed;
  }
  if (options.verbose) std::fprintf(stderr, "second pass. triangulating %u ground points ...\n", g);
  if (!collection.append_all(ground, input_label(run), run.progress)) return GroundOutcome::failed;
  took(run, "took %g sec. triangulated %" PRIu64 " points.\n", static_cast<std::uint64_t>(ground.vertex_count));
  if (!reopen_input(run, reader, options.remain_buffered)) return GroundOutcome::failed;
  if (TINcomplete()) return GroundOutcome::triangulated;
  if (TINfailed()) return GroundOutcome::failed;
  std::snprintf(reason, sizeof(reason), "the %u ground points form degenerate TIN.",
                static_cast<unsigned>(ground.vertex_count));
  TINrelease();
  ground.point_buffer.clear();
  ground.point_buffer.shrink_to_fit();
  return copy_or_skip(run, reader, reason) ? GroundOutcome::copied_or_skipped : GroundOutcome::failed;
}

bool copy_or_skip(HeightRun& run, std::unique_ptr<LASreader>& reader, const char* reason) {
  const HeightOptions& options = run.options;
  run.spill.discard();  // no height pass will read it
  const char* input = input_label(run);
  if (options.skip_files) {
    if (!options.quiet) std::fprintf(stderr, "%s skipping '%s' ...\n", reason, input);
    reader.reset();
    return true;
  }
  if (!options.quiet) std::fprintf(stderr, "%s copying '%s' ...\n", reason, input);
  LASwriterFactory& write_opener = run.write_opener;
  if (!write_opener.has_output()) write_opener.derive_output_name(run.read_opener.current_input_name(), -1);
  // With -replace_z every z becomes 0. An offset of 0 says so exactly: the
  // integer nearest to -z_offset / z_scale would not fit 32 bits for an
  // offset far from 0 at a fine scale, and wrap to some other height.
  LASheader header = reader->header;
  if (options.replace_z) header.z_offset = 0.0;
  write_opener.set_spool_unseekable(points_may_differ_from_header(options, run.read_opener));
  std::unique_ptr<LASwriter> writer = write_opener.open(header);
  if (!writer) {
    std::fprintf(stderr, "ERROR: could not open laswriter for '%s'\n",
                 write_opener.output_name() ? write_opener.output_name() : "stdout");
    return false;
  }
  // The header is settled from an inventory of every point written.
  LASpoint& point = reader->point;
  while (reader->next_point()) {
    if (options.replace_z) point.Z = 0;
    point.user_data = 0;
    writer->put_point(point);
    writer->tally_point(point);
  }
  if (reader->read_failed()) {
    abandon_output(write_opener, writer);
    return false;
  }
  settle_header(*writer, header);
  if (!close_output(write_opener, writer)) return false;
  write_opener.set_output_name(nullptr);
  reader->close();
  reader.reset();
  return true;
}

}  // namespace tinrise
