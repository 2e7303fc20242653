// Decodes the chunks of a compressed point stream on worker threads, ahead of
// the reader, and hands their records back in file order. The chunks of a
// file with a complete chunk table are independent: each starts with a raw
// point and fresh models, so any thread can decode any of them. The reader
// reads the coded bytes of each chunk from its own stream (the only thread
// that touches it) into a slot; a worker decodes the slot into records of the
// uncompressed layout; the reader hands the records out as it would hand out
// uncompressed ones. A chunk that does not decode cleanly, and exactly to its
// end, is not handed out: the reader decodes it itself, from its start, so
// that every message and every point is the one the reader alone gives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "compress/raw_record_layout.h"
#include "las/core/bytestream_in.h"
#include "las/core/las_item.h"

namespace tinrise {

class ChunkDecodingPool {
 public:
  struct Chunk {
    std::int64_t start;    // of its coded bytes
    std::int64_t end;      // where the next chunk (or the table) starts
    std::uint32_t points;  // the points the reader will ask of it
  };

  // The slots together hold at most this many bytes of coded and decoded
  // points: files of larger chunks are decoded by the reader alone.
  static constexpr std::uint64_t max_slot_bytes = std::uint64_t{256} << 20;

  // `threads` decode at once: threads - 1 workers, and the reader itself
  // while it waits. The slots (threads + 2) bound the memory to their size.
  ChunkDecodingPool(const std::vector<LASitem>& items, bool layered, std::uint32_t decompress_selective,
                    unsigned threads);
  ~ChunkDecodingPool();
  ChunkDecodingPool(const ChunkDecodingPool&) = delete;
  ChunkDecodingPool& operator=(const ChunkDecodingPool&) = delete;

  // Whether the chunks fit the slots of `threads` threads.
  static bool suits(const std::vector<Chunk>& chunks, std::uint32_t point_size, unsigned threads);

  // Starts with chunks[0]; the stream stands at its start and is read on
  // from there, by the calling thread only.
  void start(ByteStreamIn* stream, std::vector<Chunk> chunks);

  // The decoded records of the next chunk (`points` of them), valid until
  // the next call; null when that chunk is to be decoded by the caller (it
  // did not decode cleanly here, or the chunks ran out): `chunk` then names
  // it, its index among the chunks given (their count when they ran out).
  const std::uint8_t* next(std::uint32_t* points, std::uint32_t* chunk);

 private:
  struct Engine;
  enum class SlotState : std::uint8_t { free, filled, decoding, decoded, failed };
  struct Slot {
    std::vector<std::uint8_t> bytes;    // coded
    std::vector<std::uint8_t> records;  // decoded
    std::uint32_t chunk = 0;
    SlotState state = SlotState::free;
  };

  // Reads the coded bytes of the chunks ahead into the free slots.
  void fill();
  // Decodes one slot; false when the chunk is not decoded cleanly.
  bool decode(Engine& engine, Slot& slot) const;
  // The filled slot of the earliest chunk, or null; under the lock.
  Slot* earliest_filled();
  // Decodes a filled slot with the lock released meanwhile.
  void decode_unlocked(Engine& engine, Slot& slot, std::unique_lock<std::mutex>& lock);
  void work(Engine& engine);
  void stop();

  std::uint32_t point_size_ = 0;
  raw_record_layout layout_;
  std::vector<std::unique_ptr<Engine>> engines_;  // the reader's first, then one per worker
  std::vector<Slot> slots_;
  std::vector<Chunk> chunks_;
  ByteStreamIn* stream_ = nullptr;
  std::uint32_t next_fill_ = 0;     // the next chunk whose bytes are read
  std::uint32_t next_deliver_ = 0;  // the next chunk handed out
  bool fill_failed_ = false;        // a chunk's bytes could not be read: none after it are
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tinrise
