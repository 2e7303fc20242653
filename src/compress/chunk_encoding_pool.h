// Encodes the chunks of a compressed point stream on worker threads and
// writes them in order. Every chunk starts with a raw point and fresh models,
// so any thread can encode any of them into bytes of its own; only the
// writing thread (the caller's) touches the output stream, and it writes each
// chunk's bytes in turn as soon as they are ready. The bytes are those of
// the engine that encodes point by point: each chunk goes through the same
// item encoders, in the same order, from the same records.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "compress/raw_record_layout.h"
#include "las/core/bytestream_array.h"
#include "las/core/bytestream_out.h"
#include "las/core/las_item.h"

namespace tinrise {

class ChunkEncodingPool {
 public:
  // The slots together hold at most this many bytes of records: larger
  // chunks are encoded point by point by the writer.
  static constexpr std::uint64_t max_slot_bytes = std::uint64_t{256} << 20;

  // Whether chunks of `chunk_points` records fit the slots of `threads` threads.
  static bool suits(std::uint32_t chunk_points, std::uint32_t point_size, unsigned threads);

  // `threads` encode at once: threads - 1 workers, and the writing thread
  // itself while it waits for a slot. The slots (threads + 2) bound the
  // memory to a few chunks in flight. ready() is false when the item
  // encoders could not be made.
  ChunkEncodingPool(const std::vector<LASitem>& items, bool layered, std::uint32_t chunk_points, unsigned threads);
  ~ChunkEncodingPool();
  ChunkEncodingPool(const ChunkEncodingPool&) = delete;
  ChunkEncodingPool& operator=(const ChunkEncodingPool&) = delete;

  bool ready() const { return !engines_.empty(); }

  // The room for the records of the chunk being filled (chunk_points of
  // them, in stored form), or null after a failed write of the stream.
  std::uint8_t* records();

  // Hands over the chunk being filled, with `points` records, and writes to
  // `stream` every chunk encoded by then that is next in order, appending
  // each one's size in bytes to `chunk_bytes`. False once a write failed.
  bool submit(std::uint32_t points, ByteStreamOut* stream, std::vector<std::uint32_t>& chunk_bytes);

  // Waits for every chunk handed over and writes the rest in order. False
  // once a write failed.
  bool finish(ByteStreamOut* stream, std::vector<std::uint32_t>& chunk_bytes);

 private:
  struct Engine;
  enum class SlotState : std::uint8_t { filling, filled, encoding, encoded };
  struct Slot {
    std::vector<std::uint8_t> records;
    ByteStreamOutArray bytes;
    std::uint32_t points = 0;
    std::uint64_t chunk = 0;
    SlotState state = SlotState::filling;
  };

  void encode(Engine& engine, Slot& slot) const;
  // The filled slot of the earliest chunk, or null; under the lock.
  Slot* earliest_filled();
  void encode_unlocked(Engine& engine, Slot& slot, std::unique_lock<std::mutex>& lock);
  // Writes the next chunk in order, encoding it here if no worker has
  // taken it and waiting for it otherwise.
  bool write_next(ByteStreamOut* stream, std::vector<std::uint32_t>& chunk_bytes, std::unique_lock<std::mutex>& lock);
  void work(Engine& engine);

  std::uint32_t point_size_ = 0;
  raw_record_layout layout_;
  std::vector<std::unique_ptr<Engine>> engines_;  // the writer's first, then one per worker
  std::unique_ptr<Slot[]> slots_;  // a stream of bytes each, which does not move
  std::size_t slot_count_ = 0;
  std::uint64_t next_fill_ = 0;   // the chunk being filled
  std::uint64_t next_write_ = 0;  // the next chunk written
  bool failed_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tinrise
