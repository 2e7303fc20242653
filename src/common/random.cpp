#include "common/random.h"

namespace tinrise {
namespace {
std::uint32_t state = 1;
}

void random_seed(std::uint32_t seed) { state = seed; }

std::uint32_t random_state() { return state; }

int random_next() {
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 32767u);
}

}  // namespace tinrise
