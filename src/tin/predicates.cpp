// Exact orientation and in-circle predicates, following Shewchuk,
// "Adaptive Precision Floating-Point Arithmetic and Fast Robust Geometric
// Predicates" (1997): error-bounded fast evaluation, then stages B, C and the
// exact sum over non-overlapping expansions.
//
// Why this file has its own compile flags (src/tin/CMakeLists.txt): every
// error bound and every two-sum / two-product step below assumes that each
// +, -, * is one IEEE 754 double operation rounded to nearest. A fused
// multiply-add (which the compiler may form from a*b - c) skips a rounding and
// breaks the error-free transformations; x87 extended intermediates (80-bit
// registers) round twice and break them too. The file is therefore built with
// -ffp-contract=off, -fno-fast-math, -fno-unsafe-math-optimizations and, on
// 32-bit x86, -mfpmath=sse -msse2 (x86-64 uses SSE2 doubles already); the
// checks just below refuse to compile where those guarantees are missing.
#include "tin/predicates.h"

#include <atomic>
#include <cfloat>
#include <cmath>

#if defined(__FAST_MATH__)
#error "predicates.cpp must not be built with -ffast-math"
#endif
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "predicates.cpp needs double arithmetic without extended intermediate precision"
#endif

namespace tinrise {

namespace predicate_stages {
// First-stage bounds, kept outside the anonymous namespace so that other translation units can
// link to them; like every bound here they are zero until exactinit runs.
double ccwerrboundA;
double iccerrboundA;
}  // namespace predicate_stages

namespace {

using predicate_stages::ccwerrboundA;
using predicate_stages::iccerrboundA;
// epsilon is the power of two at which 1 + epsilon first rounds to 1, and split multiplies by
// splitter. Both are plain globals written only by exactinit, which must finish before any thread
// calls a predicate.
double epsilon;
double splitter;
// Relative error allowed for the rounded det once a stage has added correction terms to it.
double resulterrbound;
// Each B bound is multiplied by the detsum or permanent passed in. Each C bound is quadratic in
// epsilon and tests the value after the first-order tail corrections.
double ccwerrboundB, ccwerrboundC;
double o3derrboundA, o3derrboundB, o3derrboundC;
double iccerrboundB, iccerrboundC;
double isperrboundA, isperrboundB, isperrboundC;
// The height pass walks on several threads.
std::atomic<std::uint64_t> adaptive_calls{0};

// The published Absolute(a) is (a >= 0 ? a : -a); fabs differs only in the
// sign of a zero, which no comparison below can see, and has no branch.
inline double absolute(double a) { return std::fabs(a); }

// The error-free transformations of the published algorithm. Each splits the
// exact result of one operation into a rounded value x and its error y.
inline void fast_two_sum(double a, double b, double& x, double& y) {
  // Exact only when |a| >= |b| or a is zero. bvirt is the part of b that reached x, and y is the
  // part that was rounded away.
  x = a + b;
  double bvirt = x - a;
  y = b - bvirt;
}

// Recovers both the a part and the b part of x, so it works for any order of magnitudes. With a =
// 1 and b = 2^-60, x = 1, bvirt = 0, avirt = 1, bround = 2^-60 and around = 0, so y = 2^-60, the
// bit the sum dropped.
inline void two_sum_tail(double a, double b, double x, double& y) {
  double bvirt = x - a;
  double avirt = x - bvirt;
  double bround = b - bvirt;
  double around = a - avirt;
  y = around + bround;
}

inline void two_sum(double a, double b, double& x, double& y) {
  x = a + b;
  two_sum_tail(a, b, x, y);
}

// Does the same for x = a - b. With a = 1 and b = 2^-60, x = 1, bvirt = 0, avirt = 1, bround =
// -2^-60 and around = 0, so y = -2^-60 and x + y = a - b exactly.
inline void two_diff_tail(double a, double b, double x, double& y) {
  double bvirt = a - x;
  double avirt = x + bvirt;
  double bround = bvirt - b;
  double around = a - avirt;
  y = around + bround;
}

inline void two_diff(double a, double b, double& x, double& y) {
  x = a - b;
  two_diff_tail(a, b, x, y);
}

// Cuts a into a high part holding the top half of the significand and a low part holding the rest,
// with ahi + alo == a. Every product of two halves is then exact in a double. It depends on
// splitter having been set by exactinit.
inline void split(double a, double& ahi, double& alo) {
  double c = splitter * a;
  double abig = c - a;
  ahi = c - abig;
  alo = a - ahi;
}

// The four half-products are exact, and subtracting them from x one after another leaves err3 = x
// - a*b + alo*blo, so y = a*b - x exactly.
inline void two_product(double a, double b, double& x, double& y) {
  x = a * b;
  double ahi, alo, bhi, blo;
  split(a, ahi, alo);
  split(b, bhi, blo);
  double err1 = x - (ahi * bhi);
  double err2 = err1 - (alo * bhi);
  double err3 = err2 - (ahi * blo);
  y = (alo * blo) - err3;
}

// Same as two_product, but b arrives already split, so scale_expansion_zeroelim splits its scale
// factor once and not once per component.
inline void two_product_presplit(double a, double b, double bhi, double blo, double& x, double& y) {
  x = a * b;
  double ahi, alo;
  split(a, ahi, alo);
  double err1 = x - (ahi * bhi);
  double err2 = err1 - (alo * bhi);
  double err3 = err2 - (ahi * blo);
  y = (alo * blo) - err3;
}

// two_product with both operands equal. The two cross terms alo*ahi merge into (ahi + ahi) * alo,
// which stays exact because doubling is exact.
inline void square(double a, double& x, double& y) {
  x = a * a;
  double ahi, alo;
  split(a, ahi, alo);
  double err1 = x - (ahi * ahi);
  double err3 = err1 - ((ahi + ahi) * alo);
  y = (alo * alo) - err3;
}

// Adds one double to the two-component value a1 + a0, giving three components with x0 the
// smallest. b goes into the low part first, so its carry flows into the high part.
inline void two_one_sum(double a1, double a0, double b, double& x2, double& x1, double& x0) {
  double i;
  two_sum(a0, b, i, x0);
  two_sum(a1, i, x2, x1);
}

// Same as two_one_sum, but subtracts b.
inline void two_one_diff(double a1, double a0, double b, double& x2, double& x1, double& x0) {
  double i;
  two_diff(a0, b, i, x0);
  two_sum(a1, i, x2, x1);
}

// (a1 + a0) + (b1 + b0) as the four-component expansion x3..x0.
inline void two_two_sum(double a1, double a0, double b1, double b0, double* x) {
  // The middle output of the first call, named zero, is absorbed by the second call together with
  // b1. That leaves x[0] the smallest component and x[3] the rounded total.
  double j, zero;
  two_one_sum(a1, a0, b0, j, zero, x[0]);
  two_one_sum(j, zero, b1, x[3], x[2], x[1]);
}

// (a1 + a0) - (b1 + b0) as the four-component expansion x3..x0.
inline void two_two_diff(double a1, double a0, double b1, double b0, double* x) {
  double j, zero;
  two_one_diff(a1, a0, b0, j, zero, x[0]);
  two_one_diff(j, zero, b1, x[3], x[2], x[1]);
}

// Gives the orientation determinant acx*bcy - acy*bcx with the correct sign. For pa = (1,0), pb =
// (0,1), pc = (0,0) it is 1 * 1 - 0 * 0 = 1, positive for this counterclockwise turn. Each stage
// returns as soon as its value exceeds its bound in magnitude; detsum scales those bounds.
double orient2dadapt(const double* pa, const double* pb, const double* pc, double detsum) {
  double acx = pa[0] - pc[0];
  double bcx = pb[0] - pc[0];
  double acy = pa[1] - pc[1];
  double bcy = pb[1] - pc[1];

  double detleft, detlefttail, detright, detrighttail;
  two_product(acx, bcy, detleft, detlefttail);
  two_product(acy, bcx, detright, detrighttail);

  // B is the exact value of the cross product of the rounded differences: four components,
  // smallest first.
  double B[4];
  two_two_diff(detleft, detlefttail, detright, detrighttail, B);

  double det = estimate(4, B);
  double errbound = ccwerrboundB * detsum;
  if ((det >= errbound) || (-det >= errbound)) return det;

  double acxtail, bcxtail, acytail, bcytail;
  // B was not decisive, so recover what the four subtractions lost. A zero tail means that
  // difference was exact.
  two_diff_tail(pa[0], pc[0], acx, acxtail);
  two_diff_tail(pb[0], pc[0], bcx, bcxtail);
  two_diff_tail(pa[1], pc[1], acy, acytail);
  two_diff_tail(pb[1], pc[1], bcy, bcytail);

  // When every difference was exact, B is the exact determinant, and det, its rounded sum, already
  // carries the right sign.
  if ((acxtail == 0.0) && (acytail == 0.0) && (bcxtail == 0.0) && (bcytail == 0.0)) return det;

  errbound = ccwerrboundC * detsum + resulterrbound * absolute(det);
  // First-order correction: only the terms linear in one tail are added. Products of two tails are
  // left out, and the C bound together with the resulterrbound term covers them.
  det += (acx * bcytail + bcy * acxtail) - (acy * bcxtail + bcx * acytail);
  if ((det >= errbound) || (-det >= errbound)) return det;

  double s1, s0, t1, t0, u[4];
  double C1[8], C2[12], D[16];

  // Exact stage. The tail terms are added to B in three groups: tails times bcy and bcx, then acx
  // and acy times tails, then tail times tail. C1, C2 and D are sized 8, 12 and 16 for the lengths
  // as they grow.
  two_product(acxtail, bcy, s1, s0);
  two_product(acytail, bcx, t1, t0);
  two_two_diff(s1, s0, t1, t0, u);
  int C1length = fast_expansion_sum_zeroelim(4, B, 4, u, C1);

  two_product(acx, bcytail, s1, s0);
  two_product(acy, bcxtail, t1, t0);
  two_two_diff(s1, s0, t1, t0, u);
  int C2length = fast_expansion_sum_zeroelim(C1length, C1, 4, u, C2);

  two_product(acxtail, bcytail, s1, s0);
  two_product(acytail, bcxtail, t1, t0);
  two_two_diff(s1, s0, t1, t0, u);
  int Dlength = fast_expansion_sum_zeroelim(C2length, C2, 4, u, D);

  // Components are stored smallest first with zeros removed, so the last one is the largest and
  // carries the sign of the exact determinant.
  return D[Dlength - 1];
}

// finnow += the expansion (len, e); the result goes to finother and the two
// buffers swap, as in the published code.
inline void fin_add(int& finlength, double*& finnow, double*& finother, int len, const double* e) {
  // The sum must go to a buffer other than its input. After the swap, finnow again names the
  // current total and finother the free buffer.
  finlength = fast_expansion_sum_zeroelim(finlength, finnow, len, e, finother);
  double* finswap = finnow;
  finnow = finother;
  finother = finswap;
}

// Gives the sign-correct in-circle determinant of the points lifted to (dx, dy, dx^2 + dy^2)
// relative to pd. Example: pa = (1,0), pb = (0,1), pc = (-1,0), pd = (0,0) give bc = 1, ca = 0, ab
// = 1, so 1*1 + 1*0 + 1*1 = 2. It is positive because pd lies inside the counterclockwise circle
// through the other three.
double incircleadapt(const double* pa, const double* pb, const double* pc, const double* pd,
                     double permanent) {
  double adx = pa[0] - pd[0];
  double bdx = pb[0] - pd[0];
  double cdx = pc[0] - pd[0];
  double ady = pa[1] - pd[1];
  double bdy = pb[1] - pd[1];
  double cdy = pc[1] - pd[1];

  double bdxcdy1, bdxcdy0, cdxbdy1, cdxbdy0;
  double cdxady1, cdxady0, adxcdy1, adxcdy0;
  double adxbdy1, adxbdy0, bdxady1, bdxady0;
  double bc[4], ca[4], ab[4];
  double axbc[8], axxbc[16], aybc[8], ayybc[16], adet[32];
  double bxca[8], bxxca[16], byca[8], byyca[16], bdet[32];
  double cxab[8], cxxab[16], cyab[8], cyyab[16], cdet[32];
  double abdet[64];
  // fin1 and fin2 hold the running total and alternate through fin_add. The first exact total,
  // adet + bdet + cdet, has at most 96 components.
  double fin1[1152], fin2[1152];

  // Stage B for row a: bc is the exact cross product of the rounded differences for b and c.
  // Scaling it twice by adx and twice by ady gives adx^2*bc and ady^2*bc, whose sum is adet. Rows
  // b and c repeat this with ca and ab.
  two_product(bdx, cdy, bdxcdy1, bdxcdy0);
  two_product(cdx, bdy, cdxbdy1, cdxbdy0);
  two_two_diff(bdxcdy1, bdxcdy0, cdxbdy1, cdxbdy0, bc);
  int axbclen = scale_expansion_zeroelim(4, bc, adx, axbc);
  int axxbclen = scale_expansion_zeroelim(axbclen, axbc, adx, axxbc);
  int aybclen = scale_expansion_zeroelim(4, bc, ady, aybc);
  int ayybclen = scale_expansion_zeroelim(aybclen, aybc, ady, ayybc);
  int alen = fast_expansion_sum_zeroelim(axxbclen, axxbc, ayybclen, ayybc, adet);

  two_product(cdx, ady, cdxady1, cdxady0);
  two_product(adx, cdy, adxcdy1, adxcdy0);
  two_two_diff(cdxady1, cdxady0, adxcdy1, adxcdy0, ca);
  int bxcalen = scale_expansion_zeroelim(4, ca, bdx, bxca);
  int bxxcalen = scale_expansion_zeroelim(bxcalen, bxca, bdx, bxxca);
  int bycalen = scale_expansion_zeroelim(4, ca, bdy, byca);
  int byycalen = scale_expansion_zeroelim(bycalen, byca, bdy, byyca);
  int blen = fast_expansion_sum_zeroelim(bxxcalen, bxxca, byycalen, byyca, bdet);

  two_product(adx, bdy, adxbdy1, adxbdy0);
  two_product(bdx, ady, bdxady1, bdxady0);
  two_two_diff(adxbdy1, adxbdy0, bdxady1, bdxady0, ab);
  int cxablen = scale_expansion_zeroelim(4, ab, cdx, cxab);
  int cxxablen = scale_expansion_zeroelim(cxablen, cxab, cdx, cxxab);
  int cyablen = scale_expansion_zeroelim(4, ab, cdy, cyab);
  int cyyablen = scale_expansion_zeroelim(cyablen, cyab, cdy, cyyab);
  int clen = fast_expansion_sum_zeroelim(cxxablen, cxxab, cyyablen, cyyab, cdet);

  int ablen = fast_expansion_sum_zeroelim(alen, adet, blen, bdet, abdet);
  int finlength = fast_expansion_sum_zeroelim(ablen, abdet, clen, cdet, fin1);

  // permanent scales the bound here as detsum does for orientation.
  double det = estimate(finlength, fin1);
  double errbound = iccerrboundB * permanent;
  if ((det >= errbound) || (-det >= errbound)) return det;

  // The six rounded differences were not decisive, so recover their tails; all zero means fin1 is
  // already exact.
  double adxtail, adytail, bdxtail, bdytail, cdxtail, cdytail;
  two_diff_tail(pa[0], pd[0], adx, adxtail);
  two_diff_tail(pa[1], pd[1], ady, adytail);
  two_diff_tail(pb[0], pd[0], bdx, bdxtail);
  two_diff_tail(pb[1], pd[1], bdy, bdytail);
  two_diff_tail(pc[0], pd[0], cdx, cdxtail);
  two_diff_tail(pc[1], pd[1], cdy, cdytail);
  if ((adxtail == 0.0) && (bdxtail == 0.0) && (cdxtail == 0.0) && (adytail == 0.0) &&
      (bdytail == 0.0) && (cdytail == 0.0)) {
    return det;
  }

  // First-order correction: each row adds its lift times the tail part of its cross product, plus
  // twice the lift's tail part times the rounded cross product. Products of two tails are dropped.
  errbound = iccerrboundC * permanent + resulterrbound * absolute(det);
  det += ((adx * adx + ady * ady) * ((bdx * cdytail + cdy * bdxtail) - (bdy * cdxtail + cdx * bdytail)) +
          2.0 * (adx * adxtail + ady * adytail) * (bdx * cdy - bdy * cdx)) +
         ((bdx * bdx + bdy * bdy) * ((cdx * adytail + ady * cdxtail) - (cdy * adxtail + adx * cdytail)) +
          2.0 * (bdx * bdxtail + bdy * bdytail) * (cdx * ady - cdy * adx)) +
         ((cdx * cdx + cdy * cdy) * ((adx * bdytail + bdy * adxtail) - (ady * bdxtail + bdx * adytail)) +
          2.0 * (cdx * cdxtail + cdy * cdytail) * (adx * bdy - ady * bdx));
  if ((det >= errbound) || (-det >= errbound)) return det;

  // Exact stage: it starts from fin1, the stage-B total, and adds only the groups whose tails are
  // nonzero.
  double* finnow = fin1;
  double* finother = fin2;

  double adxadx1, adxadx0, adyady1, adyady0;
  double bdxbdx1, bdxbdx0, bdybdy1, bdybdy0;
  double cdxcdx1, cdxcdx0, cdycdy1, cdycdy0;
  double aa[4], bb[4], cc[4];
  double ti1, ti0, tj1, tj0;
  double u[4], v[4];
  double temp8[8], temp16a[16], temp16b[16], temp16c[16];
  double temp32a[32], temp32b[32], temp48[48], temp64[64];
  int temp8len, temp16alen, temp16blen, temp16clen;
  int temp32alen, temp32blen, temp48len, temp64len;
  double axtbb[8], axtcc[8], aytbb[8], aytcc[8];
  double bxtaa[8], bxtcc[8], bytaa[8], bytcc[8];
  double cxtaa[8], cxtbb[8], cytaa[8], cytbb[8];
  int axtbblen, axtcclen, aytbblen, aytcclen;
  int bxtaalen, bxtcclen, bytaalen, bytcclen;
  int cxtaalen, cxtbblen, cytaalen, cytbblen;
  double axtbc[8], aytbc[8], bxtca[8], bytca[8], cxtab[8], cytab[8];
  int axtbclen = 0, aytbclen = 0, bxtcalen = 0, bytcalen = 0, cxtablen = 0, cytablen = 0;
  double axtbct[16], aytbct[16], bxtcat[16], bytcat[16], cxtabt[16], cytabt[16];
  int axtbctlen, aytbctlen, bxtcatlen, bytcatlen, cxtabtlen, cytabtlen;
  double axtbctt[8], aytbctt[8], bxtcatt[8], bytcatt[8], cxtabtt[8], cytabtt[8];
  int axtbcttlen, aytbcttlen, bxtcattlen, bytcattlen, cxtabttlen, cytabttlen;
  double abt[8], bct[8], cat[8];
  int abtlen, bctlen, catlen;
  double abtt[4], bctt[4], catt[4];
  int abttlen, bcttlen, cattlen;
  double negate;

  // aa is adx^2 + ady^2 exactly. Only terms that carry a tail of b or c use it, so it is formed
  // only then; bb and cc below follow the same rule.
  if ((bdxtail != 0.0) || (bdytail != 0.0) || (cdxtail != 0.0) || (cdytail != 0.0)) {
    square(adx, adxadx1, adxadx0);
    square(ady, adyady1, adyady0);
    two_two_sum(adxadx1, adxadx0, adyady1, adyady0, aa);
  }
  if ((cdxtail != 0.0) || (cdytail != 0.0) || (adxtail != 0.0) || (adytail != 0.0)) {
    square(bdx, bdxbdx1, bdxbdx0);
    square(bdy, bdybdy1, bdybdy0);
    two_two_sum(bdxbdx1, bdxbdx0, bdybdy1, bdybdy0, bb);
  }
  if ((adxtail != 0.0) || (adytail != 0.0) || (bdxtail != 0.0) || (bdytail != 0.0)) {
    square(cdx, cdxcdx1, cdxcdx0);
    square(cdy, cdycdy1, cdycdy0);
    two_two_sum(cdxcdx1, cdxcdx0, cdycdy1, cdycdy0, cc);
  }

  // Terms linear in adxtail: 2*adx*adxtail*bc from the lift, plus adxtail*bdy*cc and
  // -adxtail*cdy*bb from the cross products. Each of the six blocks below follows this pattern for
  // its own tail.
  if (adxtail != 0.0) {
    axtbclen = scale_expansion_zeroelim(4, bc, adxtail, axtbc);
    temp16alen = scale_expansion_zeroelim(axtbclen, axtbc, 2.0 * adx, temp16a);
    axtcclen = scale_expansion_zeroelim(4, cc, adxtail, axtcc);
    temp16blen = scale_expansion_zeroelim(axtcclen, axtcc, bdy, temp16b);
    axtbblen = scale_expansion_zeroelim(4, bb, adxtail, axtbb);
    temp16clen = scale_expansion_zeroelim(axtbblen, axtbb, -cdy, temp16c);
    temp32alen = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp16blen, temp16b, temp32a);
    temp48len = fast_expansion_sum_zeroelim(temp16clen, temp16c, temp32alen, temp32a, temp48);
    fin_add(finlength, finnow, finother, temp48len, temp48);
  }
  if (adytail != 0.0) {
    aytbclen = scale_expansion_zeroelim(4, bc, adytail, aytbc);
    temp16alen = scale_expansion_zeroelim(aytbclen, aytbc, 2.0 * ady, temp16a);
    aytbblen = scale_expansion_zeroelim(4, bb, adytail, aytbb);
    temp16blen = scale_expansion_zeroelim(aytbblen, aytbb, cdx, temp16b);
    aytcclen = scale_expansion_zeroelim(4, cc, adytail, aytcc);
    temp16clen = scale_expansion_zeroelim(aytcclen, aytcc, -bdx, temp16c);
    temp32alen = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp16blen, temp16b, temp32a);
    temp48len = fast_expansion_sum_zeroelim(temp16clen, temp16c, temp32alen, temp32a, temp48);
    fin_add(finlength, finnow, finother, temp48len, temp48);
  }
  if (bdxtail != 0.0) {
    bxtcalen = scale_expansion_zeroelim(4, ca, bdxtail, bxtca);
    temp16alen = scale_expansion_zeroelim(bxtcalen, bxtca, 2.0 * bdx, temp16a);
    bxtaalen = scale_expansion_zeroelim(4, aa, bdxtail, bxtaa);
    temp16blen = scale_expansion_zeroelim(bxtaalen, bxtaa, cdy, temp16b);
    bxtcclen = scale_expansion_zeroelim(4, cc, bdxtail, bxtcc);
    temp16clen = scale_expansion_zeroelim(bxtcclen, bxtcc, -ady, temp16c);
    temp32alen = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp16blen, temp16b, temp32a);
    temp48len = fast_expansion_sum_zeroelim(temp16clen, temp16c, temp32alen, temp32a, temp48);
    fin_add(finlength, finnow, finother, temp48len, temp48);
  }
  if (bdytail != 0.0) {
    bytcalen = scale_expansion_zeroelim(4, ca, bdytail, bytca);
    temp16alen = scale_expansion_zeroelim(bytcalen, bytca, 2.0 * bdy, temp16a);
    bytcclen = scale_expansion_zeroelim(4, cc, bdytail, bytcc);
    temp16blen = scale_expansion_zeroelim(bytcclen, bytcc, adx, temp16b);
    bytaalen = scale_expansion_zeroelim(4, aa, bdytail, bytaa);
    temp16clen = scale_expansion_zeroelim(bytaalen, bytaa, -cdx, temp16c);
    temp32alen = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp16blen, temp16b, temp32a);
    temp48len = fast_expansion_sum_zeroelim(temp16clen, temp16c, temp32alen, temp32a, temp48);
    fin_add(finlength, finnow, finother, temp48len, temp48);
  }
  if (cdxtail != 0.0) {
    cxtablen = scale_expansion_zeroelim(4, ab, cdxtail, cxtab);
    temp16alen = scale_expansion_zeroelim(cxtablen, cxtab, 2.0 * cdx, temp16a);
    cxtbblen = scale_expansion_zeroelim(4, bb, cdxtail, cxtbb);
    temp16blen = scale_expansion_zeroelim(cxtbblen, cxtbb, ady, temp16b);
    cxtaalen = scale_expansion_zeroelim(4, aa, cdxtail, cxtaa);
    temp16clen = scale_expansion_zeroelim(cxtaalen, cxtaa, -bdy, temp16c);
    temp32alen = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp16blen, temp16b, temp32a);
    temp48len = fast_expansion_sum_zeroelim(temp16clen, temp16c, temp32alen, temp32a, temp48);
    fin_add(finlength, finnow, finother, temp48len, temp48);
  }
  if (cdytail != 0.0) {
    cytablen = scale_expansion_zeroelim(4, ab, cdytail, cytab);
    temp16alen = scale_expansion_zeroelim(cytablen, cytab, 2.0 * cdy, temp16a);
    cytaalen = scale_expansion_zeroelim(4, aa, cdytail, cytaa);
    temp16blen = scale_expansion_zeroelim(cytaalen, cytaa, bdx, temp16b);
    cytbblen = scale_expansion_zeroelim(4, bb, cdytail, cytbb);
    temp16clen = scale_expansion_zeroelim(cytbblen, cytbb, -adx, temp16c);
    temp32alen = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp16blen, temp16b, temp32a);
    temp48len = fast_expansion_sum_zeroelim(temp16clen, temp16c, temp32alen, temp32a, temp48);
    fin_add(finlength, finnow, finother, temp48len, temp48);
  }

  // Higher-order terms for row a. bct is the part of the bc cross product linear in the b and c
  // tails, and bctt is the tail-times-tail part. When b and c have no tails, both are a single
  // zero component, so the products built from them below are zero.
  if ((adxtail != 0.0) || (adytail != 0.0)) {
    if ((bdxtail != 0.0) || (bdytail != 0.0) || (cdxtail != 0.0) || (cdytail != 0.0)) {
      two_product(bdxtail, cdy, ti1, ti0);
      two_product(bdx, cdytail, tj1, tj0);
      two_two_sum(ti1, ti0, tj1, tj0, u);
      negate = -bdy;
      two_product(cdxtail, negate, ti1, ti0);
      negate = -bdytail;
      two_product(cdx, negate, tj1, tj0);
      two_two_sum(ti1, ti0, tj1, tj0, v);
      bctlen = fast_expansion_sum_zeroelim(4, u, 4, v, bct);

      two_product(bdxtail, cdytail, ti1, ti0);
      two_product(cdxtail, bdytail, tj1, tj0);
      two_two_diff(ti1, ti0, tj1, tj0, bctt);
      bcttlen = 4;
    } else {
      bct[0] = 0.0;
      bctlen = 1;
      bctt[0] = 0.0;
      bcttlen = 1;
    }

    if (adxtail != 0.0) {
      // adxtail^2*bc plus 2*adx*adxtail*bct. axtbc was filled above under the same condition,
      // adxtail nonzero.
      temp16alen = scale_expansion_zeroelim(axtbclen, axtbc, adxtail, temp16a);
      axtbctlen = scale_expansion_zeroelim(bctlen, bct, adxtail, axtbct);
      temp32alen = scale_expansion_zeroelim(axtbctlen, axtbct, 2.0 * adx, temp32a);
      temp48len = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp32alen, temp32a, temp48);
      fin_add(finlength, finnow, finother, temp48len, temp48);
      // Products of the a tail with another row's tail and a lifted square: adxtail*bdytail*cc
      // here, and -adxtail*cdytail*bb in the next block.
      if (bdytail != 0.0) {
        temp8len = scale_expansion_zeroelim(4, cc, adxtail, temp8);
        temp16alen = scale_expansion_zeroelim(temp8len, temp8, bdytail, temp16a);
        fin_add(finlength, finnow, finother, temp16alen, temp16a);
      }
      if (cdytail != 0.0) {
        temp8len = scale_expansion_zeroelim(4, bb, -adxtail, temp8);
        temp16alen = scale_expansion_zeroelim(temp8len, temp8, cdytail, temp16a);
        fin_add(finlength, finnow, finother, temp16alen, temp16a);
      }

      // The remaining a-row terms: adxtail^2*bct, then (2*adx*adxtail + adxtail^2)*bctt.
      temp32alen = scale_expansion_zeroelim(axtbctlen, axtbct, adxtail, temp32a);
      axtbcttlen = scale_expansion_zeroelim(bcttlen, bctt, adxtail, axtbctt);
      temp16alen = scale_expansion_zeroelim(axtbcttlen, axtbctt, 2.0 * adx, temp16a);
      temp16blen = scale_expansion_zeroelim(axtbcttlen, axtbctt, adxtail, temp16b);
      temp32blen = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp16blen, temp16b, temp32b);
      temp64len = fast_expansion_sum_zeroelim(temp32alen, temp32a, temp32blen, temp32b, temp64);
      fin_add(finlength, finnow, finother, temp64len, temp64);
    }
    if (adytail != 0.0) {
      temp16alen = scale_expansion_zeroelim(aytbclen, aytbc, adytail, temp16a);
      aytbctlen = scale_expansion_zeroelim(bctlen, bct, adytail, aytbct);
      temp32alen = scale_expansion_zeroelim(aytbctlen, aytbct, 2.0 * ady, temp32a);
      temp48len = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp32alen, temp32a, temp48);
      fin_add(finlength, finnow, finother, temp48len, temp48);

      temp32alen = scale_expansion_zeroelim(aytbctlen, aytbct, adytail, temp32a);
      aytbcttlen = scale_expansion_zeroelim(bcttlen, bctt, adytail, aytbctt);
      temp16alen = scale_expansion_zeroelim(aytbcttlen, aytbctt, 2.0 * ady, temp16a);
      temp16blen = scale_expansion_zeroelim(aytbcttlen, aytbctt, adytail, temp16b);
      temp32blen = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp16blen, temp16b, temp32b);
      temp64len = fast_expansion_sum_zeroelim(temp32alen, temp32a, temp32blen, temp32b, temp64);
      fin_add(finlength, finnow, finother, temp64len, temp64);
    }
  }
  // Rows b and c repeat the a-row pattern with the roles rotated, with cat and abt in place of bct
  // and catt and abtt in place of bctt.
  if ((bdxtail != 0.0) || (bdytail != 0.0)) {
    if ((cdxtail != 0.0) || (cdytail != 0.0) || (adxtail != 0.0) || (adytail != 0.0)) {
      two_product(cdxtail, ady, ti1, ti0);
      two_product(cdx, adytail, tj1, tj0);
      two_two_sum(ti1, ti0, tj1, tj0, u);
      negate = -cdy;
      two_product(adxtail, negate, ti1, ti0);
      negate = -cdytail;
      two_product(adx, negate, tj1, tj0);
      two_two_sum(ti1, ti0, tj1, tj0, v);
      catlen = fast_expansion_sum_zeroelim(4, u, 4, v, cat);

      two_product(cdxtail, adytail, ti1, ti0);
      two_product(adxtail, cdytail, tj1, tj0);
      two_two_diff(ti1, ti0, tj1, tj0, catt);
      cattlen = 4;
    } else {
      cat[0] = 0.0;
      catlen = 1;
      catt[0] = 0.0;
      cattlen = 1;
    }

    if (bdxtail != 0.0) {
      temp16alen = scale_expansion_zeroelim(bxtcalen, bxtca, bdxtail, temp16a);
      bxtcatlen = scale_expansion_zeroelim(catlen, cat, bdxtail, bxtcat);
      temp32alen = scale_expansion_zeroelim(bxtcatlen, bxtcat, 2.0 * bdx, temp32a);
      temp48len = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp32alen, temp32a, temp48);
      fin_add(finlength, finnow, finother, temp48len, temp48);
      if (cdytail != 0.0) {
        temp8len = scale_expansion_zeroelim(4, aa, bdxtail, temp8);
        temp16alen = scale_expansion_zeroelim(temp8len, temp8, cdytail, temp16a);
        fin_add(finlength, finnow, finother, temp16alen, temp16a);
      }
      if (adytail != 0.0) {
        temp8len = scale_expansion_zeroelim(4, cc, -bdxtail, temp8);
        temp16alen = scale_expansion_zeroelim(temp8len, temp8, adytail, temp16a);
        fin_add(finlength, finnow, finother, temp16alen, temp16a);
      }

      temp32alen = scale_expansion_zeroelim(bxtcatlen, bxtcat, bdxtail, temp32a);
      bxtcattlen = scale_expansion_zeroelim(cattlen, catt, bdxtail, bxtcatt);
      temp16alen = scale_expansion_zeroelim(bxtcattlen, bxtcatt, 2.0 * bdx, temp16a);
      temp16blen = scale_expansion_zeroelim(bxtcattlen, bxtcatt, bdxtail, temp16b);
      temp32blen = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp16blen, temp16b, temp32b);
      temp64len = fast_expansion_sum_zeroelim(temp32alen, temp32a, temp32blen, temp32b, temp64);
      fin_add(finlength, finnow, finother, temp64len, temp64);
    }
    if (bdytail != 0.0) {
      temp16alen = scale_expansion_zeroelim(bytcalen, bytca, bdytail, temp16a);
      bytcatlen = scale_expansion_zeroelim(catlen, cat, bdytail, bytcat);
      temp32alen = scale_expansion_zeroelim(bytcatlen, bytcat, 2.0 * bdy, temp32a);
      temp48len = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp32alen, temp32a, temp48);
      fin_add(finlength, finnow, finother, temp48len, temp48);

      temp32alen = scale_expansion_zeroelim(bytcatlen, bytcat, bdytail, temp32a);
      bytcattlen = scale_expansion_zeroelim(cattlen, catt, bdytail, bytcatt);
      temp16alen = scale_expansion_zeroelim(bytcattlen, bytcatt, 2.0 * bdy, temp16a);
      temp16blen = scale_expansion_zeroelim(bytcattlen, bytcatt, bdytail, temp16b);
      temp32blen = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp16blen, temp16b, temp32b);
      temp64len = fast_expansion_sum_zeroelim(temp32alen, temp32a, temp32blen, temp32b, temp64);
      fin_add(finlength, finnow, finother, temp64len, temp64);
    }
  }
  if ((cdxtail != 0.0) || (cdytail != 0.0)) {
    if ((adxtail != 0.0) || (adytail != 0.0) || (bdxtail != 0.0) || (bdytail != 0.0)) {
      two_product(adxtail, bdy, ti1, ti0);
      two_product(adx, bdytail, tj1, tj0);
      two_two_sum(ti1, ti0, tj1, tj0, u);
      negate = -ady;
      two_product(bdxtail, negate, ti1, ti0);
      negate = -adytail;
      two_product(bdx, negate, tj1, tj0);
      two_two_sum(ti1, ti0, tj1, tj0, v);
      abtlen = fast_expansion_sum_zeroelim(4, u, 4, v, abt);

      two_product(adxtail, bdytail, ti1, ti0);
      two_product(bdxtail, adytail, tj1, tj0);
      two_two_diff(ti1, ti0, tj1, tj0, abtt);
      abttlen = 4;
    } else {
      abt[0] = 0.0;
      abtlen = 1;
      abtt[0] = 0.0;
      abttlen = 1;
    }

    if (cdxtail != 0.0) {
      temp16alen = scale_expansion_zeroelim(cxtablen, cxtab, cdxtail, temp16a);
      cxtabtlen = scale_expansion_zeroelim(abtlen, abt, cdxtail, cxtabt);
      temp32alen = scale_expansion_zeroelim(cxtabtlen, cxtabt, 2.0 * cdx, temp32a);
      temp48len = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp32alen, temp32a, temp48);
      fin_add(finlength, finnow, finother, temp48len, temp48);
      if (adytail != 0.0) {
        temp8len = scale_expansion_zeroelim(4, bb, cdxtail, temp8);
        temp16alen = scale_expansion_zeroelim(temp8len, temp8, adytail, temp16a);
        fin_add(finlength, finnow, finother, temp16alen, temp16a);
      }
      if (bdytail != 0.0) {
        temp8len = scale_expansion_zeroelim(4, aa, -cdxtail, temp8);
        temp16alen = scale_expansion_zeroelim(temp8len, temp8, bdytail, temp16a);
        fin_add(finlength, finnow, finother, temp16alen, temp16a);
      }

      temp32alen = scale_expansion_zeroelim(cxtabtlen, cxtabt, cdxtail, temp32a);
      cxtabttlen = scale_expansion_zeroelim(abttlen, abtt, cdxtail, cxtabtt);
      temp16alen = scale_expansion_zeroelim(cxtabttlen, cxtabtt, 2.0 * cdx, temp16a);
      temp16blen = scale_expansion_zeroelim(cxtabttlen, cxtabtt, cdxtail, temp16b);
      temp32blen = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp16blen, temp16b, temp32b);
      temp64len = fast_expansion_sum_zeroelim(temp32alen, temp32a, temp32blen, temp32b, temp64);
      fin_add(finlength, finnow, finother, temp64len, temp64);
    }
    if (cdytail != 0.0) {
      temp16alen = scale_expansion_zeroelim(cytablen, cytab, cdytail, temp16a);
      cytabtlen = scale_expansion_zeroelim(abtlen, abt, cdytail, cytabt);
      temp32alen = scale_expansion_zeroelim(cytabtlen, cytabt, 2.0 * cdy, temp32a);
      temp48len = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp32alen, temp32a, temp48);
      fin_add(finlength, finnow, finother, temp48len, temp48);

      temp32alen = scale_expansion_zeroelim(cytabtlen, cytabt, cdytail, temp32a);
      cytabttlen = scale_expansion_zeroelim(abttlen, abtt, cdytail, cytabtt);
      temp16alen = scale_expansion_zeroelim(cytabttlen, cytabtt, 2.0 * cdy, temp16a);
      temp16blen = scale_expansion_zeroelim(cytabttlen, cytabtt, cdytail, temp16b);
      temp32blen = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp16blen, temp16b, temp32b);
      temp64len = fast_expansion_sum_zeroelim(temp32alen, temp32a, temp32blen, temp32b, temp64);
      fin_add(finlength, finnow, finother, temp64len, temp64);
    }
  }

  // finnow names whichever buffer received the last sum; its top component carries the sign.
  return finnow[finlength - 1];
}

}  // namespace

// Sets epsilon, splitter and every error bound by probing the machine arithmetic. The predicates
// read these as plain globals, so this must run before the first predicate call and before other
// threads start calling them.
void exactinit() {
  double half = 0.5;
  double check = 1.0;
  double lastcheck;
  bool every_other = true;
  epsilon = 1.0;
  splitter = 1.0;
  // Repeatedly halve epsilon until 1 + epsilon rounds to 1; splitter doubles
  // every second time, ending at 2^ceil(p/2) + 1.
  do {
    // With IEEE doubles the loop runs 53 times. 1 + 2^-52 still differs from 1, but 1 + 2^-53
    // rounds to 1, so epsilon ends at 2^-53. splitter doubles on runs 1, 3, ..., 53, 27 times,
    // reaching 2^27. The check != lastcheck test stops the loop if check ceases to change before
    // it reaches 1.
    lastcheck = check;
    epsilon *= half;
    if (every_other) splitter *= 2.0;
    every_other = !every_other;
    check = 1.0 + epsilon;
  } while ((check != 1.0) && (check != lastcheck));
  splitter += 1.0;

  // resulterrbound and the C bounds are used by the adaptive functions below. ccwerrboundA and
  // iccerrboundA are the ones exposed outside this file.
  resulterrbound = (3.0 + 8.0 * epsilon) * epsilon;
  ccwerrboundA = (3.0 + 16.0 * epsilon) * epsilon;
  ccwerrboundB = (2.0 + 12.0 * epsilon) * epsilon;
  ccwerrboundC = (9.0 + 64.0 * epsilon) * epsilon * epsilon;
  o3derrboundA = (7.0 + 56.0 * epsilon) * epsilon;
  o3derrboundB = (3.0 + 28.0 * epsilon) * epsilon;
  o3derrboundC = (26.0 + 288.0 * epsilon) * epsilon * epsilon;
  iccerrboundA = (10.0 + 96.0 * epsilon) * epsilon;
  iccerrboundB = (4.0 + 48.0 * epsilon) * epsilon;
  iccerrboundC = (44.0 + 576.0 * epsilon) * epsilon * epsilon;
  isperrboundA = (16.0 + 224.0 * epsilon) * epsilon;
  isperrboundB = (5.0 + 72.0 * epsilon) * epsilon;
  isperrboundC = (71.0 + 1408.0 * epsilon) * epsilon * epsilon;
}

// h = e + f. The published loop reads one element past the end of e or f when
// it advances; here the reads are guarded, with the same result.
int fast_expansion_sum_zeroelim(int elen, const double* e, int flen, const double* f, double* h) {
  // Merges two expansions by magnitude, as in merging sorted lists. It carries a running sum Q and
  // emits each nonzero rounding error. Both inputs need at least one component, sorted smallest
  // first and nonoverlapping. h needs room for elen + flen components and must not be e or f,
  // since writes can run ahead of unread input.
  double Q, Qnew, hh;
  int eindex = 0, findex = 0, hindex = 0;
  double enow = e[0];
  double fnow = f[0];
  // Takes e only when |enow| < |fnow|. For enow = 1 and fnow = 3 both tests are true, so e is
  // taken. For enow = 5 and fnow = 3 they differ, so f is taken. Equal magnitudes also take f.
  if ((fnow > enow) == (fnow > -enow)) {
    Q = enow;
    if (++eindex < elen) enow = e[eindex];
  } else {
    Q = fnow;
    if (++findex < flen) fnow = f[findex];
  }
  // The first addition can use fast_two_sum because the component just taken is at least as large
  // as Q, the smallest one. Once Q has grown that no longer holds, so the loop uses two_sum.
  if ((eindex < elen) && (findex < flen)) {
    if ((fnow > enow) == (fnow > -enow)) {
      fast_two_sum(enow, Q, Qnew, hh);
      if (++eindex < elen) enow = e[eindex];
    } else {
      fast_two_sum(fnow, Q, Qnew, hh);
      if (++findex < flen) fnow = f[findex];
    }
    Q = Qnew;
    if (hh != 0.0) h[hindex++] = hh;
    while ((eindex < elen) && (findex < flen)) {
      if ((fnow > enow) == (fnow > -enow)) {
        two_sum(Q, enow, Qnew, hh);
        if (++eindex < elen) enow = e[eindex];
      } else {
        two_sum(Q, fnow, Qnew, hh);
        if (++findex < flen) fnow = f[findex];
      }
      Q = Qnew;
      if (hh != 0.0) h[hindex++] = hh;
    }
  }
  // Once one input runs out, the rest of the other is folded into Q in the same way.
  while (eindex < elen) {
    two_sum(Q, enow, Qnew, hh);
    if (++eindex < elen) enow = e[eindex];
    Q = Qnew;
    if (hh != 0.0) h[hindex++] = hh;
  }
  while (findex < flen) {
    two_sum(Q, fnow, Qnew, hh);
    if (++findex < flen) fnow = f[findex];
    Q = Qnew;
    if (hh != 0.0) h[hindex++] = hh;
  }
  // Q is the largest component. It is kept even when zero if nothing else was emitted, so the
  // result always has at least one component and h[len - 1] is valid.
  if ((Q != 0.0) || (hindex == 0)) h[hindex++] = Q;
  return hindex;
}

// h = b * e.
int scale_expansion_zeroelim(int elen, const double* e, double b, double* h) {
  // Multiplies each component by b exactly. The low product joins Q through two_sum and the high
  // product through fast_two_sum. Up to 2 * elen components come out, zeros removed and at least
  // one kept, so h needs room for 2 * elen.
  double Q, sum, hh, product1, product0, bhi, blo;
  // b is split once and reused for every component.
  split(b, bhi, blo);
  two_product_presplit(e[0], b, bhi, blo, Q, hh);
  int hindex = 0;
  if (hh != 0.0) h[hindex++] = hh;
  for (int eindex = 1; eindex < elen; eindex++) {
    double enow = e[eindex];
    two_product_presplit(enow, b, bhi, blo, product1, product0);
    two_sum(Q, product0, sum, hh);
    if (hh != 0.0) h[hindex++] = hh;
    fast_two_sum(product1, sum, Q, hh);
    if (hh != 0.0) h[hindex++] = hh;
  }
  if ((Q != 0.0) || (hindex == 0)) h[hindex++] = Q;
  return hindex;
}

// A one-double approximation of the expansion's value.
double estimate(int elen, const double* e) {
  // Sums in plain doubles from the smallest component up. Callers compare the result against an
  // error bound before trusting its sign.
  double Q = e[0];
  for (int eindex = 1; eindex < elen; eindex++) Q += e[eindex];
  return Q;
}

namespace predicate_stages {

double orient2d_adaptive(const double* pa, const double* pb, const double* pc, double detsum) {
  // Counts entries into the slower stages. Relaxed order suffices because the counter only
  // accumulates a total and orders no other memory.
  adaptive_calls.fetch_add(1, std::memory_order_relaxed);
  return orient2dadapt(pa, pb, pc, detsum);
}

double incircle_adaptive(const double* pa, const double* pb, const double* pc, const double* pd, double permanent) {
  adaptive_calls.fetch_add(1, std::memory_order_relaxed);
  return incircleadapt(pa, pb, pc, pd, permanent);
}

}  // namespace predicate_stages

// A value read while other threads still call predicates may already be out of date.
std::uint64_t predicate_adaptive_calls() { return adaptive_calls.load(std::memory_order_relaxed); }
// Increments from calls that overlap the reset may or may not survive it.
void predicate_adaptive_calls_reset() { adaptive_calls.store(0, std::memory_order_relaxed); }

}  // namespace tinrise
