// Chunks encoded on worker threads, written in order.
#include "compress/chunk_encoding_pool.h"

#include <algorithm>

#include "compress/ac_encoder.h"
#include "compress/las_item_codec.h"
#include "compress/las_item_codec_factory.h"
#include "compress/las_item_codec_set.h"
#include "las/core/las_item_raw.h"
#include "las/core/las_point.h"

namespace tinrise {

// What one thread needs to encode a chunk: its own coder, item codecs and a
// point whose items the records are converted into, as the writer has them.
struct ChunkEncodingPool::Engine {
  AcEncoder encoder;
  std::vector<std::unique_ptr<LASitemRawWriter>> raw_writers;
  std::vector<std::unique_ptr<LASitemEncoder>> encoders;
  std::unique_ptr<LASitemEncoderSet> set;  // the encoders as one loop over stored records
  LASpoint point;
  bool layered = false;

  bool build(const std::vector<LASitem>& items, bool layered_chunks) {
    layered = layered_chunks;
    for (const LASitem& item : items) {
      raw_writers.push_back(create_raw_item_writer(item));
      encoders.push_back(create_item_encoder(item, encoder, layered));
      if (!raw_writers.back() || !encoders.back()) return false;
    }
    set = create_item_encoder_set(encoder, encoders, items);
    return set && point.init(nullptr, items);
  }
};

bool ChunkEncodingPool::suits(std::uint32_t chunk_points, std::uint32_t point_size, unsigned threads) {
  const std::uint64_t bytes = std::uint64_t{chunk_points} * point_size;
  return chunk_points > 0 && point_size > 0 && bytes * (std::max(threads, 1u) + 2) <= max_slot_bytes;
}

ChunkEncodingPool::ChunkEncodingPool(const std::vector<LASitem>& items, bool layered, std::uint32_t chunk_points,
                                     unsigned threads) {
  for (const LASitem& item : items) point_size_ += item.size;
  layout_.build(static_cast<std::uint16_t>(items.size()), items.data());
  threads = std::max(threads, 1u);
  for (unsigned i = 0; i < threads; i++) {
    auto engine = std::make_unique<Engine>();
    if (!engine->build(items, layered)) {
      engines_.clear();
      return;
    }
    engines_.push_back(std::move(engine));
  }
  slot_count_ = threads + 2;
  slots_ = std::make_unique<Slot[]>(slot_count_);
  for (std::size_t i = 0; i < slot_count_; i++) slots_[i].records.resize(std::size_t{chunk_points} * point_size_);
  for (std::size_t i = 1; i < engines_.size(); i++) {
    workers_.emplace_back([this, engine = engines_[i].get()] { work(*engine); });
  }
}

ChunkEncodingPool::~ChunkEncodingPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

// The steps of the point-by-point engine for one chunk: the first record raw,
// which starts every codec, then the others coded, then the chunk's end.
void ChunkEncodingPool::encode(Engine& engine, Slot& slot) const {
  ByteStreamOutArray& out = slot.bytes;
  out.seek(0);
  std::uint8_t* const* item = engine.point.item_pointers.data();
  const std::size_t count = engine.encoders.size();
  const std::uint8_t* record = slot.records.data();
  std::uint32_t context = 0;
  layout_.read(record, item);
  for (std::size_t i = 0; i < count; i++) {
    engine.raw_writers[i]->init(&out);
    engine.raw_writers[i]->write(item[i], context);
  }
  for (std::size_t i = 0; i < count; i++) engine.encoders[i]->init(item[i], context);
  engine.encoder.init(&out);
  if (slot.points > 1) engine.set->write_records(record + point_size_, slot.points - 1);
  if (!engine.layered) {
    engine.encoder.done();
    return;
  }
  out.write_le32(&slot.points);
  for (auto& encoder : engine.encoders) encoder->write_layer_sizes();
  for (auto& encoder : engine.encoders) encoder->write_layers();
}

ChunkEncodingPool::Slot* ChunkEncodingPool::earliest_filled() {
  Slot* first = nullptr;
  for (std::size_t i = 0; i < slot_count_; i++) {
    Slot& slot = slots_[i];
    if (slot.state == SlotState::filled && (!first || slot.chunk < first->chunk)) first = &slot;
  }
  return first;
}

void ChunkEncodingPool::encode_unlocked(Engine& engine, Slot& slot, std::unique_lock<std::mutex>& lock) {
  slot.state = SlotState::encoding;
  lock.unlock();
  encode(engine, slot);
  lock.lock();
  slot.state = SlotState::encoded;
  changed_.notify_all();
}

void ChunkEncodingPool::work(Engine& engine) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (Slot* first = earliest_filled()) {
      encode_unlocked(engine, *first, lock);
    } else {
      changed_.wait(lock);
    }
  }
}

std::uint8_t* ChunkEncodingPool::records() {
  return failed_ ? nullptr : slots_[next_fill_ % slot_count_].records.data();
}

bool ChunkEncodingPool::write_next(ByteStreamOut* stream, std::vector<std::uint32_t>& chunk_bytes,
                                   std::unique_lock<std::mutex>& lock) {
  Slot& slot = slots_[next_write_ % slot_count_];
  while (slot.state != SlotState::encoded) {
    // Rather than wait, the writer encodes a chunk no worker has taken yet:
    // the one it writes next first, else the earliest one waiting.
    if (Slot* take = slot.state == SlotState::filled ? &slot : earliest_filled()) {
      encode_unlocked(*engines_[0], *take, lock);
    } else {
      changed_.wait(lock);
    }
  }
  // An encoded slot is touched by no worker: its bytes are written unlocked.
  lock.unlock();
  const std::int64_t size = slot.bytes.tell();
  const bool written = stream->put_bytes(slot.bytes.get_data(), static_cast<std::size_t>(size));
  chunk_bytes.push_back(static_cast<std::uint32_t>(size));
  lock.lock();
  slot.state = SlotState::filling;
  next_write_++;
  if (!written) failed_ = true;
  return written;
}

bool ChunkEncodingPool::submit(std::uint32_t points, ByteStreamOut* stream, std::vector<std::uint32_t>& chunk_bytes) {
  if (failed_) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  Slot& slot = slots_[next_fill_ % slot_count_];
  slot.points = points;
  slot.chunk = next_fill_;
  slot.state = SlotState::filled;
  changed_.notify_one();
  next_fill_++;
  // Written as soon as they are ready, so that the file grows while the
  // workers encode, and until the next slot to fill is free.
  while (!failed_ && next_write_ < next_fill_) {
    const bool next_free = next_fill_ - next_write_ < slot_count_;
    if (next_free && slots_[next_write_ % slot_count_].state != SlotState::encoded) break;
    if (!write_next(stream, chunk_bytes, lock)) return false;
  }
  return !failed_;
}

bool ChunkEncodingPool::finish(ByteStreamOut* stream, std::vector<std::uint32_t>& chunk_bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!failed_ && next_write_ < next_fill_) {
    if (!write_next(stream, chunk_bytes, lock)) return false;
  }
  return !failed_;
}

}  // namespace tinrise
