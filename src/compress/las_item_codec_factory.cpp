// The codec of each (item type, version) pair: pointwise codecs of point
// types 0 to 5, layered codecs of point types 6 to 10.
#include "compress/las_item_codec_factory.h"

#include "compress/las_item_codec_byte_v1.h"
#include "compress/las_item_codec_byte14_v3.h"
#include "compress/las_item_codec_byte_v2.h"
#include "compress/las_item_codec_gpstime11_v1.h"
#include "compress/las_item_codec_gpstime11_v2.h"
#include "compress/las_item_codec_point10_v1.h"
#include "compress/las_item_codec_point10_v2.h"
#include "compress/las_item_codec_point14_v3.h"
#include "compress/las_item_codec_rgb12_v1.h"
#include "compress/las_item_codec_rgb12_v2.h"
#include "compress/las_item_codec_rgb14_v3.h"
#include "compress/las_item_codec_rgbnir14_v3.h"
#include "compress/las_item_codec_wavepacket13_v1.h"
#include "compress/las_item_codec_wavepacket14_v3.h"

namespace tinrise {

namespace {

// The codecs read and write fixed layouts; a list with another size is not theirs.
bool has_codec_size(const LASitem& item) {
  // BYTE and BYTE14 take any size from one byte up, since their codecs keep one model per byte;
  // every other type needs its exact size, so an item of size zero or a wrong fixed size gets no
  // codec.
  switch (item.type) {
    case LASitem::BYTE: return item.size >= 1;
    case LASitem::POINT10: return item.size == 20;
    case LASitem::GPSTIME11: return item.size == 8;
    case LASitem::RGB12: return item.size == 6;
    case LASitem::WAVEPACKET13: return item.size == 29;
    case LASitem::POINT14: return item.size == 30;
    case LASitem::RGB14: return item.size == 6;
    case LASitem::RGBNIR14: return item.size == 8;
    case LASitem::WAVEPACKET14: return item.size == 29;
    case LASitem::BYTE14: return item.size >= 1;
    default: return false;
  }
}

// These are the types whose codecs live in layered chunks. Both create functions return null when
// this result differs from their `layered` argument, so a pointwise item asked for in a layered
// chunk, or the reverse, gets no codec.
bool is_layered(LASitem::Type type) {
  return type == LASitem::POINT14 || type == LASitem::RGB14 || type == LASitem::RGBNIR14 ||
         type == LASitem::WAVEPACKET14 || type == LASitem::BYTE14;
}

}  // namespace

std::unique_ptr<LASitemDecoder> create_item_decoder(const LASitem& item, AcDecoder& decoder, bool layered,
                                                    std::uint32_t selective) {
  // With both checks done first, the cases below can rely on the item's size.
  if (!has_codec_size(item) || is_layered(item.type) != layered) return nullptr;
  const std::uint32_t v = item.version;
  // Version 2 of the layered items is read as version 3.
  const std::uint32_t layered_version = v == 2 ? 3 : v;
  // Each case returns the codec of a version it supports and otherwise breaks to the null at the
  // end; for example, POINT10 version 3 gets null.
  switch (item.type) {
    case LASitem::BYTE:
      if (v == 1) return std::make_unique<LASitemDecoderBYTEv1>(decoder, item.size);
      if (v == 2) return std::make_unique<LASitemDecoderBYTEv2>(decoder, item.size);
      break;
    case LASitem::POINT10:
      if (v == 1) return std::make_unique<LASitemDecoderPOINT10v1>(decoder);
      if (v == 2) return std::make_unique<LASitemDecoderPOINT10v2>(decoder);
      break;
    case LASitem::GPSTIME11:
      if (v == 1) return std::make_unique<LASitemDecoderGPSTIME11v1>(decoder);
      if (v == 2) return std::make_unique<LASitemDecoderGPSTIME11v2>(decoder);
      break;
    case LASitem::RGB12:
      if (v == 1) return std::make_unique<LASitemDecoderRGB12v1>(decoder);
      if (v == 2) return std::make_unique<LASitemDecoderRGB12v2>(decoder);
      break;
    case LASitem::WAVEPACKET13:
      if (v == 1) return std::make_unique<LASitemDecoderWAVEPACKET13v1>(decoder);
      break;
    case LASitem::POINT14:
      // Versions 2 to 4 share one decoder, which is given layered_version, so version 2 reaches it
      // as 3 and version 4 stays 4.
      if (v >= 2 && v <= 4) return std::make_unique<LASitemDecoderPOINT14v3>(decoder, layered_version, selective);
      break;
    case LASitem::RGB14:
      if (v >= 2 && v <= 4) return std::make_unique<LASitemDecoderRGB14v3>(decoder, layered_version, selective);
      break;
    case LASitem::RGBNIR14:
      if (v >= 2 && v <= 4) return std::make_unique<LASitemDecoderRGBNIR14v3>(decoder, layered_version, selective);
      break;
    case LASitem::WAVEPACKET14:
      // This case takes the raw version and accepts only 3 and 4, so a version-2 WAVEPACKET14 item
      // gets null although the other layered types read version 2.
      if (v == 3 || v == 4) return std::make_unique<LASitemDecoderWAVEPACKET14v3>(decoder, v, selective);
      break;
    case LASitem::BYTE14:
      if (v >= 2 && v <= 4) {
        // The item size is the number of extra bytes, and so the number of layers the decoder
        // handles.
        return std::make_unique<LASitemDecoderBYTE14v3>(decoder, item.size, layered_version, selective);
      }
      break;
    default: break;
  }
  return nullptr;
}

// Applies the same size and chunk-kind checks as the decoder. It takes no selective mask, because
// an encoder writes every layer.
std::unique_ptr<LASitemEncoder> create_item_encoder(const LASitem& item, AcEncoder& encoder, bool layered) {
  if (!has_codec_size(item) || is_layered(item.type) != layered) return nullptr;
  const std::uint32_t v = item.version;
  switch (item.type) {
    case LASitem::BYTE:
      if (v == 1) return std::make_unique<LASitemEncoderBYTEv1>(encoder, item.size);
      if (v == 2) return std::make_unique<LASitemEncoderBYTEv2>(encoder, item.size);
      break;
    case LASitem::POINT10:
      if (v == 1) return std::make_unique<LASitemEncoderPOINT10v1>(encoder);
      if (v == 2) return std::make_unique<LASitemEncoderPOINT10v2>(encoder);
      break;
    case LASitem::GPSTIME11:
      if (v == 1) return std::make_unique<LASitemEncoderGPSTIME11v1>(encoder);
      if (v == 2) return std::make_unique<LASitemEncoderGPSTIME11v2>(encoder);
      break;
    case LASitem::RGB12:
      if (v == 1) return std::make_unique<LASitemEncoderRGB12v1>(encoder);
      if (v == 2) return std::make_unique<LASitemEncoderRGB12v2>(encoder);
      break;
    case LASitem::WAVEPACKET13:
      if (v == 1) return std::make_unique<LASitemEncoderWAVEPACKET13v1>(encoder);
      break;
    // Every pointwise type has its own case above, so only the layered types are meant to arrive
    // here; any other type falls through to the inner default and gets null.
    default:
      // The layered items are written in version 3 and, for tests of the
      // context rule that version 4 reads by, in version 4.
      if (v != 3 && v != 4) break;
      switch (item.type) {
        case LASitem::POINT14: return std::make_unique<LASitemEncoderPOINT14v3>(encoder, v);
        case LASitem::RGB14: return std::make_unique<LASitemEncoderRGB14v3>(encoder, v);
        case LASitem::RGBNIR14: return std::make_unique<LASitemEncoderRGBNIR14v3>(encoder, v);
        case LASitem::WAVEPACKET14: return std::make_unique<LASitemEncoderWAVEPACKET14v3>(encoder, v);
        // The item size becomes the encoder's byte count, as in the decoder.
        case LASitem::BYTE14: return std::make_unique<LASitemEncoderBYTE14v3>(encoder, item.size, v);
        default: break;
      }
      break;
  }
  return nullptr;
}

}  // namespace tinrise
