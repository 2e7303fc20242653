// Chunks decoded on worker threads, handed out in file order.
#include "compress/chunk_decoding_pool.h"

#include <algorithm>

#include "compress/ac_decoder.h"
#include "compress/las_item_codec.h"
#include "compress/las_item_codec_factory.h"
#include "compress/las_item_codec_set.h"
#include "las/core/bytestream_array.h"
#include "las/core/las_item_raw.h"
#include "las/core/las_point.h"

namespace tinrise {

// What one thread needs to decode a chunk: its own coder, item codecs and a
// point for the codecs to fill, as the reader has them.
struct ChunkDecodingPool::Engine {
  // Each engine owns its own coder and item codecs, so several threads can decode different chunks
  // at the same time without sharing any model state.
  AcDecoder decoder;
  std::vector<std::unique_ptr<LASitemRawReader>> raw_readers;
  std::vector<std::unique_ptr<LASitemDecoder>> decoders;
  std::unique_ptr<LASitemDecoderSet> set;  // the decoders as one loop into stored records
  LASpoint point;
  bool layered = false;

  // Returns false when any item gets no raw reader or no decoder, or when the set or the point
  // cannot be made; the constructor then drops every engine.
  bool build(const std::vector<LASitem>& items, bool layered_chunks, std::uint32_t decompress_selective) {
    layered = layered_chunks;
    for (const LASitem& item : items) {
      raw_readers.push_back(create_raw_item_reader(item));
      decoders.push_back(create_item_decoder(item, decoder, layered, decompress_selective));
      if (!raw_readers.back() || !decoders.back()) return false;
    }
    // The set is made only after every decoder exists, because it takes the whole vector of them.
    set = create_item_decoder_set(decoder, decoders, items);
    return set && point.init(nullptr, items);
  }
};

ChunkDecodingPool::ChunkDecodingPool(const std::vector<LASitem>& items, bool layered,
                                     std::uint32_t decompress_selective, unsigned threads) {
  // point_size_ is the size of one stored record; for example, items of 20 and 8 bytes give 28.
  for (const LASitem& item : items) point_size_ += item.size;
  layout_.build(static_cast<std::uint16_t>(items.size()), items.data());
  // A thread count of 0 is treated as 1, so the reader's engine always exists.
  threads = std::max(threads, 1u);
  for (unsigned i = 0; i < threads; i++) {
    auto engine = std::make_unique<Engine>();
    if (!engine->build(items, layered, decompress_selective)) {
      // With no engines, next() returns null for every chunk, so the caller decodes all of them
      // itself.
      engines_.clear();
      return;
    }
    engines_.push_back(std::move(engine));
  }
  // Chunk n always lives in slot n % (threads + 2); with 4 threads that is 6 slots, so at most 6
  // chunks are read past the last one handed out.
  slots_.resize(threads + 2);
}

// stop() joins every worker before the slots and engines they point into are destroyed.
ChunkDecodingPool::~ChunkDecodingPool() { stop(); }

// Each chunk costs its coded bytes plus its decoded records: a 1000-byte chunk of 50 points of 28
// bytes costs 2400, and with 2 threads its 4 slots take 9600. Empty chunks, reversed chunks,
// chunks of 0 points and a point size of 0 are refused.
bool ChunkDecodingPool::suits(const std::vector<Chunk>& chunks, std::uint32_t point_size, unsigned threads) {
  if (point_size == 0) return false;
  std::uint64_t largest = 0;
  for (const Chunk& chunk : chunks) {
    if (chunk.end <= chunk.start || chunk.points == 0) return false;
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(chunk.end - chunk.start) + std::uint64_t{chunk.points} * point_size;
    largest = std::max(largest, bytes);
    if (largest > max_slot_bytes) return false;
  }
  return largest * (std::max(threads, 1u) + 2) <= max_slot_bytes;
}

void ChunkDecodingPool::start(ByteStreamIn* stream, std::vector<Chunk> chunks) {
  stream_ = stream;
  chunks_ = std::move(chunks);
  // stream_ and chunks_ are still set without engines, so next() can name the chunk the caller
  // must decode.
  if (engines_.empty()) return;
  // The loop starts at 1 because engines_[0] stays with the reader's thread, which decodes in
  // next() while it waits.
  for (std::size_t i = 1; i < engines_.size(); i++) {
    workers_.emplace_back([this, engine = engines_[i].get()] { work(*engine); });
  }
}

void ChunkDecodingPool::stop() {
  {
    // stopping_ is set under the lock, so a worker between its check and its wait cannot miss the
    // wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void ChunkDecodingPool::fill() {
  const std::uint32_t ahead = static_cast<std::uint32_t>(slots_.size());
  // Filling stops after a failed read, at the last chunk, or when the next chunk would reuse the
  // slot of a chunk not yet handed out.
  while (!fill_failed_ && next_fill_ < chunks_.size() && next_fill_ < next_deliver_ + ahead) {
    Slot& slot = slots_[next_fill_ % ahead];
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The loop returns instead of skipping this slot, because the stream is read in order and
      // this chunk's bytes must come before the next chunk's.
      if (slot.state != SlotState::free) return;
    }
    // A free slot is touched by no worker: its bytes are read unlocked.
    const Chunk& chunk = chunks_[next_fill_];
    slot.bytes.resize(static_cast<std::size_t>(chunk.end - chunk.start));
    try {
      stream_->get_bytes(slot.bytes.data(), slot.bytes.size());
    } catch (int) {
      fill_failed_ = true;
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The chunk index is set together with the filled state, under the lock, so a worker that
      // sees the state also sees the right index.
      slot.chunk = next_fill_;
      slot.state = SlotState::filled;
    }
    changed_.notify_one();
    next_fill_++;
  }
}

bool ChunkDecodingPool::decode(Engine& engine, Slot& slot) const {
  // decode() runs without the lock; while the slot is in the decoding state, only this engine
  // touches it.
  const Chunk& chunk = chunks_[slot.chunk];
  ByteStreamInArray in(slot.bytes.data(), static_cast<std::int64_t>(slot.bytes.size()));
  // Room for every point's stored record; the first record takes the raw point, and the rest
  // follow at point_size_ strides.
  slot.records.resize(static_cast<std::size_t>(chunk.points) * point_size_);
  std::uint8_t* record = slot.records.data();
  std::uint8_t* const* item = engine.point.item_pointers.data();
  const std::size_t count = engine.decoders.size();
  try {
    // The chunk's first point is stored raw; it starts every model.
    std::uint32_t context = 0;
    for (std::size_t i = 0; i < count; i++) {
      engine.raw_readers[i]->init(&in);
      engine.raw_readers[i]->read(item[i], context);
    }
    // In a layered chunk, after the raw point come the point count (read but unused, since
    // chunk.points is used instead) and the layer sizes, then each decoder loads its layers. A
    // plain chunk sets up the decoders first and then starts the coder.
    if (engine.layered) {
      engine.decoder.init(&in, false);
      std::uint32_t chunk_points;
      in.read_le32(&chunk_points);
      for (auto& decoder : engine.decoders) decoder->read_layer_sizes();
      for (std::size_t i = 0; i < count; i++) engine.decoders[i]->init(item[i], context);
    } else {
      for (std::size_t i = 0; i < count; i++) engine.decoders[i]->init(item[i], context);
      engine.decoder.init(&in);
    }
    layout_.write(item, record);
    if (chunk.points > 1) engine.set->read_records(record + point_size_, chunk.points - 1);
  } catch (int) {
    engine.decoder.done();
    return false;
  }
  engine.decoder.done();
  // Decoded right, the chunk ends exactly where the next one starts.
  return in.tell() == static_cast<std::int64_t>(slot.bytes.size());
}

// A linear scan over the few slots; picking the lowest chunk index gets the next chunk to hand out
// decoded first.
ChunkDecodingPool::Slot* ChunkDecodingPool::earliest_filled() {
  Slot* first = nullptr;
  for (Slot& slot : slots_) {
    if (slot.state == SlotState::filled && (!first || slot.chunk < first->chunk)) first = &slot;
  }
  return first;
}

void ChunkDecodingPool::decode_unlocked(Engine& engine, Slot& slot, std::unique_lock<std::mutex>& lock) {
  // Marking the slot as decoding before unlocking stops any other thread from taking it.
  slot.state = SlotState::decoding;
  lock.unlock();
  const bool decoded = decode(engine, slot);
  lock.lock();
  slot.state = decoded ? SlotState::decoded : SlotState::failed;
  // notify_all wakes both the reader, which may be waiting on this slot, and idle workers.
  changed_.notify_all();
}

void ChunkDecodingPool::work(Engine& engine) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (Slot* first = earliest_filled()) {
      decode_unlocked(engine, *first, lock);
    } else {
      changed_.wait(lock);
    }
  }
}

const std::uint8_t* ChunkDecodingPool::next(std::uint32_t* points, std::uint32_t* chunk) {
  const std::uint32_t ahead = static_cast<std::uint32_t>(slots_.size());
  *chunk = next_deliver_;
  if (engines_.empty()) return nullptr;
  if (next_deliver_ > 0) {
    // The records handed out last time are done with.
    std::lock_guard<std::mutex> lock(mutex_);
    // Freeing the previous chunk's slot only now is what keeps the records handed out last time
    // valid until this call.
    slots_[(next_deliver_ - 1) % ahead].state = SlotState::free;
  }
  fill();
  // next_deliver_ equal to next_fill_ means this chunk's bytes were never read.
  if (next_deliver_ >= next_fill_) return nullptr;  // ran out, or its bytes could not be read
  Slot& slot = slots_[next_deliver_ % ahead];
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (slot.state == SlotState::decoded) {
      *points = chunks_[next_deliver_++].points;
      return slot.records.data();
    }
    // next_deliver_ stays unchanged, so *chunk names the failed chunk.
    if (slot.state == SlotState::failed) return nullptr;
    // Rather than wait, the reader decodes a chunk no worker has taken yet:
    // its own first, else the earliest one waiting.
    if (Slot* take = slot.state == SlotState::filled ? &slot : earliest_filled()) {
      // The reader uses engines_[0], which no worker holds.
      decode_unlocked(*engines_[0], *take, lock);
    } else {
      changed_.wait(lock);
    }
  }
}

}  // namespace tinrise
