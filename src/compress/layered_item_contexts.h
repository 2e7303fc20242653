// The scanner-channel contexts of the layered items that follow POINT14
// (colour, NIR, wave packet, extra bytes): which context's models code a
// point, and from whose last item (R) the point is predicted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tinrise {

// Context must offer last() (its last item's bytes) and init(item): models
// reset, state zeroed, last item taken from `item`.
template <class Context>
class layered_item_contexts final {
 public:
  // `args` (copied) construct each context.
  template <class... Args>
  explicit layered_item_contexts(std::uint32_t version, Args... args)
      : version(version), create([args...] { return std::make_unique<Context>(args...); }) {}

  // At a chunk start: only the channel POINT14 reported is in use, starting from the item.
  void start(std::uint32_t context, const std::uint8_t* item) {
    for (bool& f : fresh) f = true;
    current = context & 3;
    at(current).init(item);
    fresh[current] = false;
  }

  // Follows POINT14 to `context` and returns R. A channel new in the chunk
  // starts from the previous channel's last item. Version 4 always predicts
  // from the current channel's own last item; version 3, at a switch back to
  // a channel used before, predicts that point from (and stores it into) the
  // previous channel's last item while coding with the current one's models.
  std::uint8_t* reference(std::uint32_t context) {
    context &= 3;
    if (context == current) return contexts[current]->last();
    const std::uint32_t previous = current;
    current = context;
    if (fresh[current]) {
      at(current).init(contexts[previous]->last());
      fresh[current] = false;
      return contexts[current]->last();
    }
    return version >= 4 ? contexts[current]->last() : contexts[previous]->last();
  }

  Context& now() { return *contexts[current]; }

 private:
  Context& at(std::uint32_t c) {
    if (!contexts[c]) contexts[c] = create();
    return *contexts[c];
  }

  std::uint32_t version;
  // Contexts are made the first time their channel occurs, each with the
  // codec's layer coders.
  std::function<std::unique_ptr<Context>()> create;
  std::unique_ptr<Context> contexts[4];
  bool fresh[4] = {true, true, true, true};
  std::uint32_t current = 0;
};

}  // namespace tinrise
