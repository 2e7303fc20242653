// Exact orientation and in-circle predicates: Shewchuk's adaptive
// precision method over floating-point expansions. The only arithmetic the
// triangulation (tin.cpp) relies on; it calls nothing else for geometry.
#pragma once

#include <cmath>
#include <cstdint>

namespace tinrise {

namespace predicate_stages {
// Set by exactinit.
extern double ccwerrboundA;
extern double iccerrboundA;
// The stages after the fast one, for the calls it cannot decide.
double orient2d_adaptive(const double* pa, const double* pb, const double* pc, double detsum);
double incircle_adaptive(const double* pa, const double* pb, const double* pc, const double* pd, double permanent);
}  // namespace predicate_stages

// Computes epsilon, splitter and the error-bound factors. Idempotent; the
// triangulation calls it from every TINclean.
void exactinit();

// Positive when pa, pb, pc turn counterclockwise, negative when clockwise,
// zero when collinear; the sign is exact. Points are (x, y) pairs.
// The fast stage is inline: the walk and the insertion call it millions of
// times, and it decides nearly all of them.
inline double orient2d(const double* pa, const double* pb, const double* pc) {
  const double detleft = (pa[0] - pc[0]) * (pb[1] - pc[1]);
  const double detright = (pa[1] - pc[1]) * (pb[0] - pc[0]);
  const double det = detleft - detright;
  // The published first stage returns det at once when detleft and detright
  // have opposite signs or one is zero, and otherwise compares |det| with
  // ccwerrboundA * detsum, detsum = |detleft + detright|. Written as one
  // comparison with detsum = |detleft| + |detright| it returns det in exactly
  // the same cases (opposite signs: |det| = detsum >= the bound; a zero
  // term: likewise; same signs: the same detsum), with no data-dependent
  // branch. The negated form also returns a NaN at once, as published.
  const double detsum = std::fabs(detleft) + std::fabs(detright);
  if (!(std::fabs(det) < predicate_stages::ccwerrboundA * detsum)) return det;
  return predicate_stages::orient2d_adaptive(pa, pb, pc, detsum);
}

// Positive when pd lies inside the circle through pa, pb, pc (given
// counterclockwise), negative outside, zero on it; the sign is exact.
inline double incircle(const double* pa, const double* pb, const double* pc, const double* pd) {
  const double adx = pa[0] - pd[0];
  const double bdx = pb[0] - pd[0];
  const double cdx = pc[0] - pd[0];
  const double ady = pa[1] - pd[1];
  const double bdy = pb[1] - pd[1];
  const double cdy = pc[1] - pd[1];

  const double bdxcdy = bdx * cdy;
  const double cdxbdy = cdx * bdy;
  const double alift = adx * adx + ady * ady;

  const double cdxady = cdx * ady;
  const double adxcdy = adx * cdy;
  const double blift = bdx * bdx + bdy * bdy;

  const double adxbdy = adx * bdy;
  const double bdxady = bdx * ady;
  const double clift = cdx * cdx + cdy * cdy;

  const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);

  const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                           (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                           (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
  // Published: (det > errbound) || (-det > errbound); the same test on |det|
  // needs one well-predicted branch instead of a coin toss on det's sign.
  if (std::fabs(det) > predicate_stages::iccerrboundA * permanent) return det;
  return predicate_stages::incircle_adaptive(pa, pb, pc, pd, permanent);
}

// Number of calls of either predicate whose fast floating-point evaluation
// could not decide and that went on to the adaptive stages (a statistic for
// benchmarks and tests; reset by predicate_adaptive_calls_reset).
std::uint64_t predicate_adaptive_calls();
void predicate_adaptive_calls_reset();

// Building blocks of the published algorithm, exposed for the tests.
// Expansions are arrays of non-overlapping doubles in increasing magnitude.
int fast_expansion_sum_zeroelim(int elen, const double* e, int flen, const double* f, double* h);
int scale_expansion_zeroelim(int elen, const double* e, double b, double* h);
double estimate(int elen, const double* e);

}  // namespace tinrise
