// The point writer engine: raw records, and compressed records in chunks with
// the chunk table after them.
#include "compress/las_point_writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "compress/ac_encoder.h"
#include "compress/chunk_encoding_pool.h"
#include "compress/engine_config_check.h"
#include "compress/integer_coder.h"
#include "compress/las_item_codec.h"
#include "compress/las_item_codec_factory.h"
#include "compress/las_item_codec_set.h"
#include "las/core/las_item_raw.h"
#include "las/core/pakmor.h"

namespace tinrise {

LASpointWriter::LASpointWriter() = default;

LASpointWriter::~LASpointWriter() = default;

bool LASpointWriter::fail(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  error_text = format_engine_message(format, arguments);
  va_end(arguments);
  return false;
}

// Every member is reset first, so a second setup on the same writer starts from nothing. The raw
// writers are built even for compressed output, because the first point of each chunk is written
// raw.
bool LASpointWriter::setup(std::uint16_t count, const LASitem* items, const Pakmor* config) {
  pool.reset();
  pool_records = nullptr;
  pool_count = 0;
  raw_writers.clear();
  encoder_set.reset();
  compressed_writers.clear();
  writers.clear();
  encoder.reset();
  writing_raw = false;
  num_items = 0;
  point_size = 0;
  compressor = 0;
  chunking = false;
  variable_chunking = false;
  chunk_size = 0xFFFFFFFF;
  chunk_count = 0;
  number_chunks = 0;
  if (!check_engine_config(count, items, config, error_text)) return false;
  for (std::uint16_t i = 0; i < count; i++) {
    auto writer = create_raw_item_writer(items[i]);
    if (!writer) {
      raw_writers.clear();
      return fail("item type %d of size %d has no raw writer", static_cast<int>(items[i].type), items[i].size);
    }
    raw_writers.push_back(std::move(writer));
    point_size += items[i].size;
  }
  // Any compressor other than none gets one item encoder per item, all sharing the one arithmetic
  // encoder. If any item cannot be compressed, every writer built so far is dropped and setup
  // fails.
  if (config && config->compressor != Pakmor::COMPRESSOR_NONE) {
    encoder = std::make_unique<AcEncoder>();
    const bool layered = config->compressor == Pakmor::COMPRESSOR_LAYERED_CHUNKED;
    for (std::uint16_t i = 0; i < count; i++) {
      auto item_encoder = create_item_encoder(items[i], *encoder, layered);
      if (!item_encoder) {
        raw_writers.clear();
        compressed_writers.clear();
        encoder.reset();
        return fail("item type %d of size %d and version %d cannot be compressed", static_cast<int>(items[i].type),
                    items[i].size, items[i].version);
      }
      compressed_writers.push_back(std::move(item_encoder));
    }
    encoder_set = create_item_encoder_set(*encoder, compressed_writers, std::vector<LASitem>(items, items + count));
    compressor = config->compressor;
    // Pointwise compression has no chunks; every other compressor chunks. A configured chunk_size
    // of 0 means borders come only from chunk(). number_chunks becomes not_started so that only
    // the first init writes the table place-holder; the inits repeated at chunk borders do not.
    if (compressor != Pakmor::COMPRESSOR_POINTWISE) {
      chunking = true;
      variable_chunking = config->chunk_size == 0;
      if (!variable_chunking) chunk_size = config->chunk_size;
      number_chunks = not_started;
    }
  }
  num_items = count;
  item_list.assign(items, items + count);
  layout.build(count, items);
  return true;
}

bool LASpointWriter::init(ByteStreamOut* stream) {
  if (!stream) return false;
  if (raw_writers.empty()) return fail("call setup() before init()");
  outstream = stream;
  if (chunking && number_chunks == not_started) {
    number_chunks = 0;
    chunk_sizes.clear();
    chunk_bytes.clear();
    // Room for 1024 chunks (51 million points in chunks of 50000) before the arrays grow.
    if (variable_chunking) chunk_sizes.reserve(1024);
    chunk_bytes.reserve(1024);
    // Where the table will be is known only at the end: a stream that can
    // seek gets the place-holder overwritten, one that cannot gets the
    // position again after the table.
    chunk_table_start_position = stream->can_seek() ? stream->tell() : -1;
    stream->write_le64(&chunk_table_start_position);
    chunk_start_position = stream->tell();
    // The thread pool is used only for fixed chunks and only when ChunkEncodingPool::suits agrees.
    // If the pool cannot start, it is dropped and chunks are encoded on the calling thread.
    if (encoding_threads > 1 && !variable_chunking && ChunkEncodingPool::suits(chunk_size, point_size, encoding_threads)) {
      pool = std::make_unique<ChunkEncodingPool>(item_list, compressor == Pakmor::COMPRESSOR_LAYERED_CHUNKED,
                                                 chunk_size, encoding_threads);
      if (pool->ready()) {
        pool_records = pool->records();
        pool_count = 0;
      } else {
        pool.reset();
      }
    }
  }
  // Runs on every init, including the one at each chunk border. For compressed output `writers`
  // stays empty, so the next write_items takes the first-point path below.
  for (auto& writer : raw_writers) writer->init(stream);
  writers.clear();
  if (compressor) {
    writing_raw = false;
  } else {
    for (auto& writer : raw_writers) writers.push_back(writer.get());
    writing_raw = true;
  }
  return true;
}

bool LASpointWriter::write_items(const std::uint8_t* const* point) {
  if (!outstream) return fail("no stream to write to");
  std::uint32_t context = 0;
  if (!compressor) {
    for (LASitemWriter* writer : writers) {
      if (!writer->write(*point++, context)) return false;
    }
    return true;
  }
  // A full fixed chunk is closed just before the point that would overfill it. With chunk_size
  // 50000, the 50001st point closes chunk one, records its bytes in the table, and then counts as
  // point 1 of the next chunk.
  if (chunk_count == chunk_size && chunking && !variable_chunking) {
    close_chunk();
    add_chunk_to_table();
    init(outstream);
    chunk_count = 0;
  }
  chunk_count++;
  // Non-empty writers means this chunk's first point has already gone out raw.
  if (!writers.empty()) {
    if (encoder_set) {
      encoder_set->write(point);
    } else {
      for (LASitemWriter* writer : writers) writer->write(*point++, context);
    }
    return true;
  }
  // The first point of a chunk goes raw and starts every codec.
  bool written = true;
  // Every raw writer runs even after one fails; `written` keeps any failure. The codecs are then
  // initialised from this same point, so the next point is predicted from it. The encoder starts
  // only afterwards, so compressed bytes follow the raw point in the stream.
  for (std::uint16_t i = 0; i < num_items; i++) written = raw_writers[i]->write(point[i], context) && written;
  for (std::uint16_t i = 0; i < num_items; i++) compressed_writers[i]->init(point[i], context);
  for (auto& writer : compressed_writers) writers.push_back(writer.get());
  encoder->init(outstream);
  return written;
}

// Non-layered output: finishing the single encoder flushes its bytes into the stream.
void LASpointWriter::close_chunk() {
  if (compressor != Pakmor::COMPRESSOR_LAYERED_CHUNKED) {
    encoder->done();
    return;
  }
  // Layered: the point count, every item's layer sizes, then every item's layers.
  outstream->write_le32(&chunk_count);
  for (auto& writer : compressed_writers) writer->write_layer_sizes();
  for (auto& writer : compressed_writers) writer->write_layers();
}

void LASpointWriter::add_chunk_to_table() {
  const std::int64_t position = outstream->tell();
  if (variable_chunking) chunk_sizes.push_back(chunk_count);
  // A chunk's size in bytes is how far the stream moved since the previous chunk started.
  chunk_bytes.push_back(static_cast<std::uint32_t>(position - chunk_start_position));
  chunk_start_position = position;
  number_chunks++;
}

bool LASpointWriter::chunk() {
  // Returns false for fixed chunking and when there is no stream.
  if (!variable_chunking || !outstream) return false;
  // A border right after another one would make an empty chunk, which no
  // reader can enter; there is nothing to close.
  if (writers.empty()) return true;
  close_chunk();
  add_chunk_to_table();
  init(outstream);
  chunk_count = 0;
  return true;
}

void LASpointWriter::write_chunk_table() {
  const std::int64_t position = outstream->tell();
  // A seekable stream gets the table position written over the place-holder from init, then
  // returns to the table. Otherwise the position follows the table, after the -1 written at init.
  if (chunk_table_start_position != -1) {
    outstream->seek(chunk_table_start_position);
    outstream->write_le64(&position);
    outstream->seek(position);
  }
  const std::uint32_t version = 0;
  outstream->write_le32(&version);
  outstream->write_le32(&number_chunks);
  if (number_chunks > 0) {
    encoder->init(outstream);
    IntegerCoder entries(*encoder, 32, 2, 8, 0);
    entries.init_encoder();
    // Each entry is coded against the previous one (the first against 0): point counts in context
    // 0, byte counts in context 1. Chunks of equal size therefore cost little.
    for (std::uint32_t i = 0; i < number_chunks; i++) {
      if (variable_chunking) {
        entries.encode(i ? static_cast<std::int32_t>(chunk_sizes[i - 1]) : 0, static_cast<std::int32_t>(chunk_sizes[i]), 0);
      }
      entries.encode(i ? static_cast<std::int32_t>(chunk_bytes[i - 1]) : 0, static_cast<std::int32_t>(chunk_bytes[i]), 1);
    }
    encoder->done();
  }
  if (chunk_table_start_position == -1) outstream->write_le64(&position);
}

bool LASpointWriter::submit_chunk() {
  const std::size_t before = chunk_bytes.size();
  // The pool may append the byte counts of chunks it has finished; each appended entry adds one to
  // number_chunks.
  bool written = pool->submit(pool_count, outstream, chunk_bytes);
  pool_count = 0;
  for (std::size_t i = before; i < chunk_bytes.size(); i++) number_chunks++;
  pool_records = written ? pool->records() : nullptr;
  if (!pool_records) {
    // The stream refused the bytes: nothing more goes to it.
    pool_records = nullptr;
    return fail("cannot write a compressed chunk");
  }
  return true;
}

bool LASpointWriter::pool_write_records(const std::uint8_t* records, std::size_t count) {
  while (count > 0) {
    // Copies at most up to the end of the chunk being filled. For example, with chunk_size 100,
    // pool_count 90 and count 25: 10 records are copied, the chunk is submitted, and the remaining
    // 15 start the next chunk.
    const std::size_t room = chunk_size - pool_count;
    const std::size_t take = count < room ? count : room;
    std::memcpy(pool_records + std::size_t{pool_count} * point_size, records, take * point_size);
    pool_count += static_cast<std::uint32_t>(take);
    records += take * point_size;
    count -= take;
    if (pool_count == chunk_size && !submit_chunk()) return false;
  }
  return true;
}

bool LASpointWriter::done() {
  // Pooled output: a partly filled last chunk is submitted, finish flushes the chunks still being
  // encoded, and the chunk table is written only if every step succeeded.
  if (pool) {
    bool written = pool_records != nullptr;
    if (written && pool_count > 0) written = submit_chunk();
    const std::size_t before = chunk_bytes.size();
    if (written) written = pool->finish(outstream, chunk_bytes);
    for (std::size_t i = before; i < chunk_bytes.size(); i++) number_chunks++;
    pool.reset();
    pool_records = nullptr;
    pool_count = 0;
    if (written) write_chunk_table();
    outstream = nullptr;
    writers.clear();
    return written;
  }
  if (outstream && compressor) {
    // The last chunk is closed only if its first point was written. A pointwise compressor also
    // finishes its encoder here but writes no table.
    if (!writers.empty()) {
      close_chunk();
      if (chunking && chunk_count > 0) add_chunk_to_table();
    }
    if (chunking) write_chunk_table();
  }
  outstream = nullptr;
  writing_raw = false;
  writers.clear();
  return true;
}

}  // namespace tinrise
