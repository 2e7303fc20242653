/*
 * Each draw takes one linear congruential step and returns bits 16 to 30; each seed and each draw
 * is counted in the thread's uses.
 */
#include "common/random.h"

namespace tinrise {
namespace {
thread_local std::uint32_t state = 1;
thread_local std::uint64_t uses = 0;
}

void random_seed(std::uint32_t seed) {
  state = seed;
  uses++;
}

std::uint32_t random_state() { return state; }

int random_next() {
  uses++;
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 32767u);
}

std::uint64_t random_uses() { return uses; }

}  // namespace tinrise
