// The one random generator of a process. It reproduces the C library's
// sequence so that TIN insertion order, jitter, random filtering and random
// translation are the same on every platform and in every child process.
// Its state belongs to the calling thread: the threads of the height pass
// (tool/height_pass.cpp) seed theirs from the state the single-threaded run
// would have at that moment, so every draw is the same whatever the thread
// count.
#pragma once

#include <cstdint>

namespace tinrise {

inline constexpr int random_max = 32767;

// Restarts the sequence; a fresh process starts as if seeded with 1.
void random_seed(std::uint32_t seed);

// Where the sequence stands, for random_seed to return to.
std::uint32_t random_state();

// Next value in 0..random_max.
int random_next();

// How many times this thread's generator has been seeded or drawn from: a
// pass that sees it change knows the reader drew (and where it left the state).
std::uint64_t random_uses();

}  // namespace tinrise
