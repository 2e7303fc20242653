// Set-up checks shared by the point engines.
#include "compress/engine_config_check.h"

#include <algorithm>
#include <cstdio>

#include "las/core/pakmor.h"

namespace tinrise {

// Fails when there are no items. A null config passes; otherwise the items must match the config's
// items one by one, the coder must be 0, and the compressor must be at most
// COMPRESSOR_LAYERED_CHUNKED. The reason is left in error.
bool check_engine_config(std::uint16_t num_items, const LASitem* items, const Pakmor* config, std::string& error) {
  char message[128];
  if (num_items == 0 || !items) {
    error = "no items";
    return false;
  }
  if (!config) return true;
  if (config->num_items() != num_items || !std::equal(items, items + num_items, config->items.begin())) {
    error = "items differ from those of the compressor configuration";
    return false;
  }
  if (config->coder != 0) {
    std::snprintf(message, sizeof(message), "coder %d not supported", config->coder);
    error = message;
    return false;
  }
  if (config->compressor > Pakmor::COMPRESSOR_LAYERED_CHUNKED) {
    std::snprintf(message, sizeof(message), "compressor %d not supported", config->compressor);
    error = message;
    return false;
  }
  return true;
}

std::string format_engine_message(const char* format, va_list arguments) {
  char message[128];
  // vsnprintf cuts the message to 127 characters and terminates it; the caller still owns the
  // va_list and must end it.
  std::vsnprintf(message, sizeof(message), format, arguments);
  return message;
}

}  // namespace tinrise
