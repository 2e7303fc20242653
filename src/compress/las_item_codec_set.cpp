// One loop per point over the item codecs, fused for the common item lists.
#include "compress/las_item_codec_set.h"

#include <cstring>
#include <tuple>
#include <utility>

#include "compress/ac_decoder.h"
#include "compress/ac_encoder.h"
#include "compress/las_item_codec.h"
#include "compress/las_item_codec_byte14_v3.h"
#include "compress/las_item_codec_byte_v2.h"
#include "compress/las_item_codec_gpstime11_v2.h"
#include "compress/las_item_codec_point10_v2.h"
#include "compress/las_item_codec_point14_v3.h"
#include "compress/las_item_codec_rgb12_v2.h"
#include "compress/las_item_codec_rgb14_v3.h"
#include "compress/las_item_codec_rgbnir14_v3.h"
#include "compress/raw_record_layout.h"
#include "las/core/las_point.h"

namespace tinrise {

namespace {

// Where each item lies in a stored record.
struct record_offsets {
  // Offsets are running sums of the item sizes in list order. For example, sizes 20, 8 and 6 give
  // offsets 0, 20 and 28 and a record size of 34.
  explicit record_offsets(const std::vector<LASitem>& items) {
    for (const LASitem& item : items) {
      offset.push_back(size);
      size += item.size;
    }
  }
  std::vector<std::uint32_t> offset;
  std::uint32_t size = 0;
};

// POINT10 and what may follow it in points of types 0 to 3: every item's
// stored bytes are its bytes in the point, and all share the engine's
// decoder, which a copy in locals stands in for during a point (or a run of
// records). A point that fails leaves the engine's decoder stale; the
// engine then starts the next chunk afresh anyway.
template <class... Decoders>
class pointwise_decoders final : public LASitemDecoderSet {
 public:
  pointwise_decoders(AcDecoder& engine, const std::vector<LASitem>& items, Decoders*... decoders)
      : engine(engine), decoders(decoders...), layout(items) {}

  // All items decode through one local copy of the engine's decoder. The copy is written back only
  // after the last item, so the next call resumes from where this point ended.
  [[gnu::flatten]] void read(std::uint8_t* const* point) override {
    AcDecoder coder = engine;
    read_each(coder, point, std::index_sequence_for<Decoders...>{});
    engine = coder;
  }

  // One copy serves the whole run of `count` records. Each record's item pointers are rebuilt from
  // the offsets, and `records` steps by the record size.
  [[gnu::flatten]] void read_records(std::uint8_t* records, std::uint32_t count) override {
    AcDecoder coder = engine;
    std::uint8_t* at[sizeof...(Decoders)];
    for (std::uint32_t p = 0; p < count; p++, records += layout.size) {
      for (std::size_t i = 0; i < sizeof...(Decoders); i++) at[i] = records + layout.offset[i];
      read_each(coder, at, std::index_sequence_for<Decoders...>{});
    }
    engine = coder;
  }

 private:
  template <std::size_t... I>
  void read_each(AcDecoder& coder, std::uint8_t* const* point, std::index_sequence<I...>) {
    (std::get<I>(decoders)->read_item(coder, point[I]), ...);
  }

  AcDecoder& engine;
  std::tuple<Decoders*...> decoders;
  record_offsets layout;
};

// POINT14 and what may follow it in points of types 6 to 10: each item
// decodes its own layers; the channel POINT14 reports passes on as the
// context, as in the engine's loop. POINT14 gives its stored record directly.
template <class... Followers>
class layered_decoders final : public LASitemDecoderSet {
 public:
  layered_decoders(const std::vector<LASitem>& items, LASitemDecoderPOINT14v3* core, Followers*... followers)
      : core(core), followers(followers...), layout(items) {}

  // The context starts at 0 for each point. The core may set it, and each follower then reads with
  // it, taking point[I + 1] because index 0 is the core's.
  void read(std::uint8_t* const* point) override {
    std::uint32_t context = 0;
    core->read(point[0], context);
    read_followers(point, context, std::index_sequence_for<Followers...>{});
  }

  // The core decodes its stored record bytes directly. `at` holds one pointer for the core and one
  // per follower, so the loop runs through index sizeof...(Followers) inclusive.
  void read_records(std::uint8_t* records, std::uint32_t count) override {
    std::uint8_t* at[1 + sizeof...(Followers)];
    for (std::uint32_t p = 0; p < count; p++, records += layout.size) {
      for (std::size_t i = 0; i <= sizeof...(Followers); i++) at[i] = records + layout.offset[i];
      std::uint32_t context = 0;
      core->read_record(at[0], context);
      read_followers(at, context, std::index_sequence_for<Followers...>{});
    }
  }

 private:
  template <std::size_t... I>
  void read_followers(std::uint8_t* const* point, std::uint32_t& context, std::index_sequence<I...>) {
    (std::get<I>(followers)->read(point[I + 1], context), ...);
  }

  LASitemDecoderPOINT14v3* core;
  std::tuple<Followers*...> followers;
  record_offsets layout;
};

// Any other list: the decoders one after the other through their virtual
// calls; stored records go through a point of their own.
class decoders_in_turn final : public LASitemDecoderSet {
 public:
  // The decoders are borrowed, not owned. `point` supplies item storage, and `layout` maps that
  // storage to the bytes of a stored record. record_size is the sum of the item sizes.
  decoders_in_turn(const std::vector<std::unique_ptr<LASitemDecoder>>& all, const std::vector<LASitem>& items) {
    for (const auto& decoder : all) decoders.push_back(decoder.get());
    point.init(nullptr, items);
    layout.build(static_cast<std::uint16_t>(items.size()), items.data());
    for (const LASitem& item : items) record_size += item.size;
  }

  // Each decoder takes the next item pointer, and one context is passed along the chain. This way
  // a decoder sees the context an earlier one set for the same point.
  void read(std::uint8_t* const* items) override {
    std::uint32_t context = 0;
    for (LASitemDecoder* decoder : decoders) decoder->read(*items++, context);
  }

  // Each record is first decoded into the point's own items, then written by the layout into the
  // record at `records`.
  void read_records(std::uint8_t* records, std::uint32_t count) override {
    for (std::uint32_t p = 0; p < count; p++, records += record_size) {
      read(point.item_pointers.data());
      layout.write(point.item_pointers.data(), records);
    }
  }

 private:
  std::vector<LASitemDecoder*> decoders;
  LASpoint point;
  raw_record_layout layout;
  std::uint32_t record_size = 0;
};

// Encoders of POINT10 and its followers: every item's stored bytes are its
// bytes in the point.
template <class... Encoders>
class pointwise_encoders final : public LASitemEncoderSet {
 public:
  pointwise_encoders(const std::vector<LASitem>& items, Encoders*... encoders)
      : encoders(encoders...), layout(items) {}

  // write_each resets the context for every point and calls the encoders in list order. This is
  // the same order the pointwise decoders read in.
  void write(const std::uint8_t* const* point) override {
    write_each(point, std::index_sequence_for<Encoders...>{});
  }

  // Item pointers are recomputed for each record from the offsets before the point is encoded.
  void write_records(const std::uint8_t* records, std::uint32_t count) override {
    const std::uint8_t* at[sizeof...(Encoders)];
    for (std::uint32_t p = 0; p < count; p++, records += layout.size) {
      for (std::size_t i = 0; i < sizeof...(Encoders); i++) at[i] = records + layout.offset[i];
      write_each(at, std::index_sequence_for<Encoders...>{});
    }
  }

 private:
  template <std::size_t... I>
  void write_each(const std::uint8_t* const* point, std::index_sequence<I...>) {
    // Each point starts from context 0. The POINT10 family's encoders receive it, but nothing in
    // this loop carries a context between points.
    std::uint32_t context = 0;
    (std::get<I>(encoders)->write(point[I], context), ...);
  }

  std::tuple<Encoders*...> encoders;
  record_offsets layout;
};

template <class... Followers>
class layered_encoders final : public LASitemEncoderSet {
 public:
  layered_encoders(const std::vector<LASitem>& items, LASitemEncoderPOINT14v3* core, Followers*... followers)
      : core(core), followers(followers...), layout(items) {}

  // This mirrors layered_decoders: the core writes first and may set the context, then the
  // followers get point[I + 1] with that context.
  void write(const std::uint8_t* const* point) override {
    std::uint32_t context = 0;
    core->write(point[0], context);
    write_followers(point, context, std::index_sequence_for<Followers...>{});
  }

  void write_records(const std::uint8_t* records, std::uint32_t count) override {
    const std::uint8_t* at[1 + sizeof...(Followers)];
    for (std::uint32_t p = 0; p < count; p++, records += layout.size) {
      for (std::size_t i = 0; i <= sizeof...(Followers); i++) at[i] = records + layout.offset[i];
      std::uint32_t context = 0;
      // The core encodes straight from its stored record bytes, while the followers take theirs at
      // their offsets.
      core->write_record(at[0], context);
      write_followers(at, context, std::index_sequence_for<Followers...>{});
    }
  }

 private:
  template <std::size_t... I>
  void write_followers(const std::uint8_t* const* point, std::uint32_t& context, std::index_sequence<I...>) {
    (std::get<I>(followers)->write(point[I + 1], context), ...);
  }

  LASitemEncoderPOINT14v3* core;
  std::tuple<Followers*...> followers;
  record_offsets layout;
};

class encoders_in_turn final : public LASitemEncoderSet {
 public:
  encoders_in_turn(const std::vector<std::unique_ptr<LASitemEncoder>>& all, const std::vector<LASitem>& items) {
    for (const auto& encoder : all) encoders.push_back(encoder.get());
    point.init(nullptr, items);
    layout.build(static_cast<std::uint16_t>(items.size()), items.data());
    for (const LASitem& item : items) record_size += item.size;
  }

  void write(const std::uint8_t* const* items) override {
    std::uint32_t context = 0;
    for (LASitemEncoder* encoder : encoders) encoder->write(*items++, context);
  }

  // The reverse of decoders_in_turn: the layout first spreads the record's bytes into the point's
  // items, and then the items are encoded in turn.
  void write_records(const std::uint8_t* records, std::uint32_t count) override {
    for (std::uint32_t p = 0; p < count; p++, records += record_size) {
      layout.read(records, point.item_pointers.data());
      write(point.item_pointers.data());
    }
  }

 private:
  std::vector<LASitemEncoder*> encoders;
  LASpoint point;
  raw_record_layout layout;
  std::uint32_t record_size = 0;
};

// The codecs of a list as the types of one family: the core first, then at
// most one of each optional follower in the order of the point types.
// Null pointers for the followers absent; false when the list is another.
template <class Core, class... Followers, class Codec>
bool match(const std::vector<std::unique_ptr<Codec>>& codecs, Core*& core, Followers*&... followers) {
  // The core must be codec 0. Each follower is tried at the current position and advances `i` only
  // when the cast succeeds, so absent followers are skipped but the order is fixed. For example,
  // POINT10 then RGB12 leaves gps_time and bytes null and ends with i = 2. An empty list or a
  // non-core first codec fails.
  std::size_t i = 0;
  core = codecs.empty() ? nullptr : dynamic_cast<Core*>(codecs[0].get());
  if (!core) return false;
  i = 1;
  auto take = [&](auto*& follower) {
    follower = nullptr;
    if (i < codecs.size()) {
      follower = dynamic_cast<std::remove_reference_t<decltype(follower)>>(codecs[i].get());
      if (follower) i++;
    }
  };
  (take(followers), ...);
  // Any codec left over, such as one out of order or a second one of a kind, leaves `i` short of
  // the size, and the list is rejected.
  return i == codecs.size();
}

// Calls make(present...) with the followers that are not null, in order.
template <class Make>
auto with_present(Make make) {
  // The base case: with no pointers left to examine, make is called with what the lambdas have
  // gathered.
  return make();
}
// A non-null `first` is put ahead of the present pointers that follow, so order is kept. For
// example, (gps, null, bytes) calls make(gps, bytes). Both branches must yield one type, which is
// why the callers' lambdas name their return type.
template <class Make, class First, class... Rest>
auto with_present(Make make, First* first, Rest*... rest) {
  if (first) {
    return with_present([&](auto*... chosen) { return make(first, chosen...); }, rest...);
  }
  return with_present([&](auto*... chosen) { return make(chosen...); }, rest...);
}

}  // namespace

std::unique_ptr<LASitemDecoderSet> create_item_decoder_set(AcDecoder& decoder,
                                                           const std::vector<std::unique_ptr<LASitemDecoder>>& decoders,
                                                           const std::vector<LASitem>& items) {
  // One decoder per item is required; otherwise no set is made.
  if (decoders.size() != items.size()) return nullptr;
  LASitemDecoderPOINT10v2* point10;
  LASitemDecoderGPSTIME11v2* gps_time;
  LASitemDecoderRGB12v2* rgb;
  LASitemDecoderBYTEv2* bytes;
  // The set type is fixed by which followers are present. For example, POINT10 with RGB12 gives
  // pointwise_decoders<POINT10v2, RGB12v2>.
  if (match(decoders, point10, gps_time, rgb, bytes)) {
    return with_present(
        [&](auto*... followers) -> std::unique_ptr<LASitemDecoderSet> {
          using set = pointwise_decoders<LASitemDecoderPOINT10v2, std::remove_pointer_t<decltype(followers)>...>;
          return std::make_unique<set>(decoder, items, point10, followers...);
        },
        gps_time, rgb, bytes);
  }
  // point14 and bytes14 are reused by the next match. match reassigns the core and every follower,
  // so nothing stale carries over.
  LASitemDecoderPOINT14v3* point14;
  LASitemDecoderRGB14v3* rgb14;
  LASitemDecoderBYTE14v3* bytes14;
  // A POINT14 list followed by RGBNIR14 fails here, because neither follower cast takes the
  // RGBNIR14 codec and `i` stays short. It is then matched below. A POINT14 list alone matches
  // here with no followers.
  if (match(decoders, point14, rgb14, bytes14)) {
    return with_present(
        [&](auto*... followers) -> std::unique_ptr<LASitemDecoderSet> {
          return std::make_unique<layered_decoders<std::remove_pointer_t<decltype(followers)>...>>(items, point14,
                                                                                                   followers...);
        },
        rgb14, bytes14);
  }
  LASitemDecoderRGBNIR14v3* rgbnir14;
  if (match(decoders, point14, rgbnir14, bytes14)) {
    return with_present(
        [&](auto*... followers) -> std::unique_ptr<LASitemDecoderSet> {
          return std::make_unique<layered_decoders<std::remove_pointer_t<decltype(followers)>...>>(items, point14,
                                                                                                   followers...);
        },
        rgbnir14, bytes14);
  }
  // Any list not matched above is decoded by virtual calls in turn.
  return std::make_unique<decoders_in_turn>(decoders, items);
}

std::unique_ptr<LASitemEncoderSet> create_item_encoder_set(AcEncoder&,
                                                           const std::vector<std::unique_ptr<LASitemEncoder>>& encoders,
                                                           const std::vector<LASitem>& items) {
  // As for decoding: one encoder per item, and the family tests run in the same order.
  if (encoders.size() != items.size()) return nullptr;
  LASitemEncoderPOINT10v2* point10;
  LASitemEncoderGPSTIME11v2* gps_time;
  LASitemEncoderRGB12v2* rgb;
  LASitemEncoderBYTEv2* bytes;
  if (match(encoders, point10, gps_time, rgb, bytes)) {
    return with_present(
        [&](auto*... followers) -> std::unique_ptr<LASitemEncoderSet> {
          using set = pointwise_encoders<LASitemEncoderPOINT10v2, std::remove_pointer_t<decltype(followers)>...>;
          return std::make_unique<set>(items, point10, followers...);
        },
        gps_time, rgb, bytes);
  }
  LASitemEncoderPOINT14v3* point14;
  LASitemEncoderRGB14v3* rgb14;
  LASitemEncoderBYTE14v3* bytes14;
  if (match(encoders, point14, rgb14, bytes14)) {
    return with_present(
        [&](auto*... followers) -> std::unique_ptr<LASitemEncoderSet> {
          return std::make_unique<layered_encoders<std::remove_pointer_t<decltype(followers)>...>>(items, point14,
                                                                                                   followers...);
        },
        rgb14, bytes14);
  }
  LASitemEncoderRGBNIR14v3* rgbnir14;
  if (match(encoders, point14, rgbnir14, bytes14)) {
    return with_present(
        [&](auto*... followers) -> std::unique_ptr<LASitemEncoderSet> {
          return std::make_unique<layered_encoders<std::remove_pointer_t<decltype(followers)>...>>(items, point14,
                                                                                                   followers...);
        },
        rgbnir14, bytes14);
  }
  return std::make_unique<encoders_in_turn>(encoders, items);
}

}  // namespace tinrise
