// The incremental Delaunay TIN: insertion ring, first triangle,
// Bowyer-Watson insertion through the neighbour-code stack, the walk with its
// midpoint rule, the hull walk and brute_locate. All geometry goes through
// orient2d and incircle (predicates.h); this file only does combinatorics.
#include "tin/tin.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/random.h"
#include "tin/predicates.h"

namespace tinrise {
namespace {

constexpr int buffer_size = 10000;  // the insertion ring
constexpr int swap_period = 256;    // every 256th slot swaps with a random one
constexpr int stack_step = 500;     // the stack grows by this many codes
constexpr int max_walk_steps = 10000;
// Neighbour codes 3 * index + corner must fit a signed 32-bit integer.
constexpr int max_vertices = (INT32_MAX / 3 - 1) / 2;

constexpr int none = -1;   // TINfind: the point is a vertex
constexpr int error = -2;  // a message was printed; the TIN cannot go on

// ---- module state ----
const TINvertex* vertices = nullptr;
TINtriangle* triangles = nullptr;
int capacity = 0;
// Records from `fresh` on were never handed out: each is implicitly followed
// by the next, so a large allocation is touched only as far as it is used.
int fresh = 0;
int free_head = 0;
int last_triangle = 0;
bool initialised = false;
std::int32_t buffer[buffer_size];
int buffer_count = 0;
bool buffer_full = false;
int* stack = nullptr;
std::int8_t* verdicts = nullptr;
int stack_capacity = 0;
std::atomic<bool> failed{false};
// Slots of the ring that hold a vertex swapped in from another slot: it
// lies away from the vertices inserted before and after it.
std::uint8_t swapped_in[buffer_size];
// The last triangle before the latest run of such far insertions, where the
// insertion after them starts its walk.
int resume_triangle = -1;
int announced = 0;  // n of TINclean
int appended = 0;   // vertices handed to TINappend since
// Each thread counts its own work: the height pass walks on several.
thread_local TINstatistics stats;
// The vertex that the last location of the calling thread found the point
// on, when it returned none, and a triangle with that vertex as a corner.
thread_local std::int32_t coincident = TIN_ABSENT;
thread_local int coincident_at = -1;

// The location's answer for a point equal to vertex v, a corner of triangle t.
inline int on_vertex(std::int32_t v, int t) {
  coincident = v;
  coincident_at = t;
  return none;
}
// A thread in TINfind_quiet: an error is noted, not printed, and the TIN does
// not fail (the caller repeats the find with TINfind, which prints it).
thread_local bool quiet = false;
thread_local bool quiet_error = false;
// Where the calling thread's messages go instead of stderr, when set.
thread_local std::string* deferred = nullptr;

void print_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_message(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  if (deferred) {
    char text[256];
    std::vsnprintf(text, sizeof(text), format, arguments);
    *deferred += text;
  } else {
    std::vfprintf(stderr, format, arguments);
  }
  va_end(arguments);
}

// Prints the message of an error that ends the run, or notes it in quiet mode.
int report_error(const char* message) {
  if (quiet) {
    quiet_error = true;
    return -2;
  }
  print_message("%s", message);
  failed = true;
  return -2;
}

constexpr int next_corner[3] = {1, 2, 0};
constexpr int prev_corner[3] = {2, 0, 1};

// The fan table of the insertion, by the corner k of the cavity's neighbour u that
// faces the cavity: the corner of the new triangle s that holds p (and gets
// the code of u), its edge towards the previous new triangle, its open edge.
constexpr int fan_apex[3] = {0, 2, 1};
constexpr int fan_towards_prev[3] = {1, 0, 2};
constexpr int fan_open[3] = {2, 1, 0};

// ---- the predicate wrappers: 32-bit vertices become 64-bit points ----

struct Point {
  double xy[2];
};

inline Point point_of(std::int32_t v) { return Point{{vertices[v].x, vertices[v].y}}; }

inline double orient(std::int32_t a, std::int32_t b, std::int32_t c) {
  Point pa = point_of(a), pb = point_of(b), pc = point_of(c);
  return orient2d(pa.xy, pb.xy, pc.xy);
}

// Orientation of the 64-bit point p and two vertices, in the order given.
inline double orient(const Point& p, std::int32_t b, std::int32_t c) {
  Point pb = point_of(b), pc = point_of(c);
  return orient2d(p.xy, pb.xy, pc.xy);
}

// Two vertices and the 64-bit point p, in the order given.
inline double orient(std::int32_t a, std::int32_t b, const Point& p) {
  Point pa = point_of(a), pb = point_of(b);
  return orient2d(pa.xy, pb.xy, p.xy);
}

// Two 64-bit points and one vertex (the midpoint rule of the walk).
inline double orient(const Point& p, const Point& m, std::int32_t c) {
  Point pc = point_of(c);
  return orient2d(p.xy, m.xy, pc.xy);
}

inline double in_circle(const TINtriangle& t, const Point& p) {
  Point pa = point_of(t.V[0]), pb = point_of(t.V[1]), pc = point_of(t.V[2]);
  return incircle(pa.xy, pb.xy, pc.xy, p.xy);
}

// ---- segment tests, for p collinear with a and b ----

// 0 outside the closed interval a..b, 1 at a, 2 at b, 3 strictly between;
// error for identical endpoints.
int insegment(const TINvertex& a, const TINvertex& b, const Point& p) {
  double ac, bc, pc;
  if (a.x != b.x) {
    ac = a.x, bc = b.x, pc = p.xy[0];
  } else if (a.y != b.y) {
    ac = a.y, bc = b.y, pc = p.xy[1];
  } else {
    return report_error("ERROR: identical endpoints in TINinsegment() test.\n");
  }
  if (pc == ac) return 1;
  if (pc == bc) return 2;
  if (ac < bc) return (ac < pc && pc < bc) ? 3 : 0;
  return (bc < pc && pc < ac) ? 3 : 0;
}

// 1 when p lies in the closed interval a..b, 0 when not; error for identical
// endpoints.
int onsegment(const TINvertex& a, const TINvertex& b, const Point& p) {
  double ac, bc, pc;
  if (a.x != b.x) {
    ac = a.x, bc = b.x, pc = p.xy[0];
  } else if (a.y != b.y) {
    ac = a.y, bc = b.y, pc = p.xy[1];
  } else {
    return report_error("ERROR: identical endpoints in TINonsegment() test.\n");
  }
  if (ac <= bc) return (ac <= pc && pc <= bc) ? 1 : 0;
  return (bc <= pc && pc <= ac) ? 1 : 0;
}

inline int insegment(std::int32_t a, std::int32_t b, const Point& p) {
  return insegment(vertices[a], vertices[b], p);
}

inline int onsegment(std::int32_t a, std::int32_t b, const Point& p) {
  return onsegment(vertices[a], vertices[b], p);
}

// A mesh whose records contradict its geometry. Exact predicates on finite
// vertices never build one, but vertices changed after they were inserted
// can: these checks keep such a mesh from sending insertion and walks
// outside the records or around in circles.
int broken_mesh() {
  return report_error("ERROR: the TIN is inconsistent: its triangles contradict their vertices.\n");
}

// ---- location ----

int brute_locate(const Point& p) {
  for (int i = 0; i < fresh; i++) {
    const TINtriangle& t = triangles[i];
    if (t.link != TIN_IN_USE) continue;
    if (t.V[0] == TIN_ABSENT) {
      double o = orient(p, t.V[1], t.V[2]);
      if (o > 0) return i;
      if (o == 0) {
        int r = insegment(t.V[1], t.V[2], p);
        if (r == 3) return i;
        if (r == 1 || r == 2) return on_vertex(t.V[r], i);
        if (r == error) return error;
      }
    } else {
      double o1 = orient(p, t.V[1], t.V[2]);
      double o2 = orient(p, t.V[2], t.V[0]);
      double o3 = orient(p, t.V[0], t.V[1]);
      if (o1 >= 0 && o2 >= 0 && o3 >= 0) {
        int zeros = (o1 == 0) + (o2 == 0) + (o3 == 0);
        if (zeros != 2) return i;
        // On the two edges that meet at the corner opposite the third.
        return on_vertex(o1 != 0 ? t.V[0] : o2 != 0 ? t.V[1] : t.V[2], i);
      }
    }
  }
  return report_error("ERROR: fail to brute_locate a point.\n");
}

// From infinite t whose hull edge is collinear with p: walk along the hull.
int hull_walk(int t, const Point& p) {
  for (int steps = 0;; steps++) {
    if (steps > capacity) return broken_mesh();  // a sound hull has fewer edges
    const TINtriangle& T = triangles[t];
    const TINvertex& a = vertices[T.V[1]];
    const TINvertex& b = vertices[T.V[2]];
    double ac, bc, pc;
    if (a.x != b.x) {
      ac = a.x;
      bc = b.x;
      pc = p.xy[0];
    } else if (a.y != b.y) {
      ac = a.y;
      bc = b.y;
      pc = p.xy[1];
    } else {
      return report_error("ERROR: degenerate finite edge of infinite triangle.\n");
    }
    bool beyond_b = ac < bc ? pc > bc : pc < bc;
    bool beyond_a = ac < bc ? pc < ac : pc > ac;
    if (beyond_b) {
      t = T.N[1] / 3;
    } else if (beyond_a) {
      t = T.N[2] / 3;
    } else {
      if (pc == ac) return on_vertex(T.V[1], t);
      if (pc == bc) return on_vertex(T.V[2], t);
      return t;
    }
    if (orient(p, triangles[t].V[2], triangles[t].V[1]) != 0) return t;
  }
}

// Result of a segment test inside the walk: a triangle index, none or error
// to return, or go_on to move on.
constexpr int go_on = -3;

inline int segment_outcome(int r, int t, std::int32_t a, std::int32_t b) {
  if (r == 3) return t;
  if (r == 1) return on_vertex(a, t);
  if (r == 2) return on_vertex(b, t);
  if (r == error) return error;
  return go_on;
}

int locate(const Point& p, int t) {
  const TINtriangle* T = &triangles[t];
  double o = orient(p, T->V[1], T->V[2]);
  int e;
  if (o < 0) {
    const std::uint32_t n = static_cast<std::uint32_t>(T->N[0]);
    t = static_cast<int>(n / 3);
    e = static_cast<int>(n % 3);
  } else {
    e = 0;
    if (o == 0) {
      int r = segment_outcome(insegment(T->V[1], T->V[2], p), t, T->V[1], T->V[2]);
      if (r != go_on) return r;
    }
  }

  // The midpoint of the edge the walk starts from; it stays fixed.
  T = &triangles[t];
  const TINvertex& m1 = vertices[T->V[next_corner[e]]];
  const TINvertex& m2 = vertices[T->V[prev_corner[e]]];
  const Point m{{(static_cast<double>(m1.x) + static_cast<double>(m2.x)) / 2,
                 (static_cast<double>(m1.y) + static_cast<double>(m2.y)) / 2}};

  int steps = 0;
  for (;;) {
    T = &triangles[t];
    if (T->V[0] == TIN_ABSENT) return o != 0 ? t : hull_walk(t, p);
    // The walk goes on across one of the two edges at corner e: both
    // neighbours are asked for now, so that the one taken is (nearly) at
    // hand once the tests have chosen it. A walk over a large TIN otherwise
    // waits on memory at every step.
    __builtin_prefetch(&triangles[static_cast<std::uint32_t>(T->N[next_corner[e]]) / 3]);
    __builtin_prefetch(&triangles[static_cast<std::uint32_t>(T->N[prev_corner[e]]) / 3]);
    const std::int32_t ve = T->V[e];
    const std::int32_t v1 = T->V[next_corner[e]], v2 = T->V[prev_corner[e]];
    int across;
    // Both edges' tests are made before the one that chooses between them
    // is known, so that the three run side by side.
    const double s = orient(p, m, ve);
    const double o1 = orient(p, v1, ve), o2 = orient(p, ve, v2);
    if (s > 0) {
      o = o1;
      if (o < 0) return t;
      if (o == 0) {
        int r = segment_outcome(insegment(v1, ve, p), t, v1, ve);
        if (r != go_on) return r;
      }
      across = prev_corner[e];
    } else {
      if (s == 0 && p.xy[0] == vertices[ve].x && p.xy[1] == vertices[ve].y) return on_vertex(ve, t);
      o = o2;
      if (o < 0) return t;
      if (o == 0) {
        int r = segment_outcome(insegment(ve, v2, p), t, ve, v2);
        if (r != go_on) return r;
      }
      across = next_corner[e];
    }
    const std::uint32_t n = static_cast<std::uint32_t>(T->N[across]);
    t = static_cast<int>(n / 3);
    e = static_cast<int>(n % 3);
    stats.walk_steps++;
    if (++steps >= max_walk_steps) {
      stats.brute_locates++;
      return brute_locate(p);
    }
  }
}

// ---- insertion ----

inline void free_record(int t) {
  triangles[t].link = free_head;
  free_head = t;
}

bool grow_stack() {
  int new_capacity = stack_capacity + stack_step;
  int* grown = static_cast<int*>(std::realloc(stack, sizeof(int) * new_capacity));
  if (grown == nullptr) {
    print_message("ERROR: cannot grow the TIN insertion stack to %d entries.\n", new_capacity);
    failed = true;
    return false;
  }
  stack = grown;
  auto* grown_verdicts = static_cast<std::int8_t*>(std::realloc(verdicts, new_capacity));
  if (grown_verdicts == nullptr) {
    print_message("ERROR: cannot grow the TIN insertion stack to %d entries.\n", new_capacity);
    failed = true;
    return false;
  }
  verdicts = grown_verdicts;
  stack_capacity = new_capacity;
  return true;
}

// The finite triangle of a neighbour code whose conflict can be decided as
// soon as it is pushed, or null: an infinite one (its test may print), or
// one a broken mesh would reach, is decided when popped, as before.
inline const TINtriangle* pushed_finite(std::int32_t code) {
  const std::uint32_t u = static_cast<std::uint32_t>(code) / 3;
  if (u >= static_cast<std::uint32_t>(fresh)) return nullptr;
  const TINtriangle& U = triangles[u];
  return U.link == TIN_IN_USE && U.V[0] != TIN_ABSENT ? &U : nullptr;
}

// The conflict of a triangle as it is pushed: 1, 0, or -1 when it is to be
// decided as it is popped. Deciding at once, rather than when the search
// comes back to it, lets the processor work on the tests of both pushed
// triangles side by side: about 7 % of an insertion.
inline std::int8_t early_verdict(std::int32_t code, const Point& p) {
  const TINtriangle* U = pushed_finite(code);
  return U ? (in_circle(*U, p) >= 0 ? 1 : 0) : -1;
}

// Conflict of triangle u with p: p inside or on its circumcircle, or, for an
// infinite u, beyond its hull edge or on the closed edge. 1, 0 or error.
inline int conflict(const TINtriangle& u, const Point& p) {
  if (u.V[0] != TIN_ABSENT) return in_circle(u, p) >= 0 ? 1 : 0;
  double o = orient(u.V[1], u.V[2], p);
  if (o > 0) return 1;
  if (o < 0) return 0;
  return onsegment(u.V[1], u.V[2], p);
}

// The walk of an insertion. A vertex swapped into its slot lies away from
// the last triangle, and so does the last triangle from the vertex after it:
// each costs a long walk, and the buffer's swaps made these most of the
// insertions' steps. The vertex after a far one therefore starts at the
// last triangle from before it, next to itself. A walk may start anywhere,
// and for a point strictly inside a triangle every walk ends there, so that
// answer is kept; any other (on an edge or a vertex, or outside the hull,
// where the answer may depend on the start) is found again from the last
// triangle. Every insertion thus removes and builds exactly what the walk
// from the last triangle gives.
// A walk whose errors are noted, not printed: -2 (error) when one was met.
int locate_quietly(const Point& p, int start) {
  const bool was_quiet = quiet, had_error = quiet_error;
  quiet = true;
  quiet_error = false;
  int t = locate(p, start);
  if (quiet_error) t = error;
  quiet = was_quiet;
  quiet_error = had_error;
  return t;
}

bool strictly_inside(const TINtriangle& t, const Point& p) {
  return t.V[0] != TIN_ABSENT && orient(p, t.V[1], t.V[2]) > 0 && orient(p, t.V[2], t.V[0]) > 0 &&
         orient(p, t.V[0], t.V[1]) > 0;
}

int locate_for_insertion(const Point& p, bool far) {
  if (far) {
    if (resume_triangle < 0) resume_triangle = last_triangle;
    return locate(p, last_triangle);
  }
  const int resume = resume_triangle;
  resume_triangle = -1;
  // Records freed since are taken again by the same insertion, nearby.
  if (resume >= 0 && resume != last_triangle && resume < fresh && triangles[resume].link == TIN_IN_USE) {
    const int t = locate_quietly(p, resume);
    if (t >= 0 && strictly_inside(triangles[t], p)) return t;
  }
  return locate(p, last_triangle);
}

// Bowyer-Watson insertion of vertex v. False after an error.
bool TINinsertvertex(std::int32_t v, bool far = false) {
  const Point p = point_of(v);
  stats.insertions++;
  int t = locate_for_insertion(p, far);
  if (t == none) {  // p equals an existing vertex: left out
    stats.duplicates++;
    return true;
  }
  if (t == error) return false;
  stats.cavity_triangles++;

  if (stack_capacity < 3 && !grow_stack()) return false;
  int top = 0;
  for (int i = 0; i < 3; i++) {
    verdicts[top] = early_verdict(triangles[t].N[i], p);
    stack[top++] = triangles[t].N[i];
  }
  free_record(t);

  int removed = 1;  // a sound cavity holds fewer triangles than there are records
  int first = -1, first_corner = 0;  // the fan's first open edge
  int prev = -1, prev_corner_open = 0;  // the last new triangle's open edge

  while (top > 0) {
    const std::int32_t n = stack[--top];
    const int verdict = verdicts[top];
    const int u = static_cast<int>(static_cast<std::uint32_t>(n) / 3);
    const int k = static_cast<int>(static_cast<std::uint32_t>(n) % 3);
    TINtriangle& U = triangles[u];
    // In a sound mesh the cavity's triangles form a tree: none is reached
    // twice. Freeing one twice would loop the free list onto itself.
    if (U.link != TIN_IN_USE) {
      broken_mesh();
      return false;
    }
    int c = verdict >= 0 ? verdict : conflict(U, p);
    if (c == error) return false;
    if (c) {
      if (++removed > capacity) {
        broken_mesh();
        return false;
      }
      if (top + 2 > stack_capacity && !grow_stack()) return false;
      const std::int32_t left = U.N[next_corner[k]], right = U.N[prev_corner[k]];
      verdicts[top] = early_verdict(left, p);
      stack[top++] = left;
      verdicts[top] = early_verdict(right, p);
      stack[top++] = right;
      free_record(u);
      stats.cavity_triangles++;
      continue;
    }
    // The edge of u opposite k bounds the cavity: a new triangle s over it.
    // 2n records suffice for n vertices in a sound mesh; the check keeps a
    // broken one inside the array.
    const int s = free_head;
    if (static_cast<unsigned>(s) >= static_cast<unsigned>(capacity)) {
      broken_mesh();
      return false;
    }
    TINtriangle& S = triangles[s];
    if (s == fresh) {
      free_head = ++fresh;
    } else {
      free_head = S.link;
    }
    S.link = TIN_IN_USE;
    last_triangle = s;
    // The fan table without a branch on k: s is (w0, w2, w1) with p
    // put at corner apex[k], which is also the corner that faces u.
    S.V[0] = U.V[0];
    S.V[1] = U.V[2];
    S.V[2] = U.V[1];
    const int apex = fan_apex[k];
    S.V[apex] = v;
    S.N[apex] = n;
    U.N[k] = 3 * s + apex;
    const int towards_prev = fan_towards_prev[k];
    const int open = fan_open[k];
    if (prev >= 0) {
      S.N[towards_prev] = 3 * prev + prev_corner_open;
      triangles[prev].N[prev_corner_open] = 3 * s + towards_prev;
    } else {
      first = s;
      first_corner = towards_prev;
    }
    prev = s;
    prev_corner_open = open;
  }
  // Close the fan around p (a sound cavity has at least three boundary edges).
  if (first < 0) {
    broken_mesh();
    return false;
  }
  triangles[first].N[first_corner] = 3 * prev + prev_corner_open;
  triangles[prev].N[prev_corner_open] = 3 * first + first_corner;
  return true;
}

// The first triangle from a, b, c: records 0 to 3. False when collinear.
bool first_triangle(std::int32_t a, std::int32_t b, std::int32_t c) {
  double o = orient(a, b, c);
  if (o == 0) return false;
  if (o < 0) {
    std::int32_t swap = a;
    a = b;
    b = swap;
  }
  const std::int32_t corners[4][3] = {
      {a, b, c}, {TIN_ABSENT, c, b}, {TIN_ABSENT, a, c}, {TIN_ABSENT, b, a}};
  for (int r = 0; r < 4; r++) {
    for (int i = 0; i < 3; i++) triangles[r].V[i] = corners[r][i];
    triangles[r].link = TIN_IN_USE;
  }
  // Every two of the four records share an edge; each one's corner whose
  // vertex the other lacks (the absent vertex counts as shared) gets the code
  // of the other's such corner.
  auto has = [&](int r, std::int32_t v) {
    return corners[r][0] == v || corners[r][1] == v || corners[r][2] == v;
  };
  for (int r = 0; r < 4; r++) {
    for (int q = 0; q < 4; q++) {
      if (q == r) continue;
      int i = 0, j = 0;
      while (has(q, corners[r][i])) i++;
      while (has(r, corners[q][j])) j++;
      triangles[r].N[i] = 3 * q + j;
    }
  }
  free_head = fresh = 4;
  last_triangle = 0;
  return true;
}

void free_records() {
  std::free(triangles);
  triangles = nullptr;
  capacity = 0;
  fresh = free_head = 0;
}

bool allocate_records(int count) {
  // Plain allocation: asking for transparent huge pages here made the first
  // touch several times slower (synchronous compaction) on the target machines.
  void* memory = std::malloc(sizeof(TINtriangle) * static_cast<std::size_t>(count));
  if (memory == nullptr && count > 0) return false;
  triangles = static_cast<TINtriangle*>(memory);
  capacity = count;
  return true;
}

}  // namespace

bool TINclean(int n, const TINvertex* vertex_array) {
  exactinit();
  failed = false;
  announced = 0;
  stats = TINstatistics{};
  vertices = vertex_array;
  if (n < 0 || n > max_vertices) {
    print_message("ERROR (TINclean): failed malloc for %lld TINtriangles.\n", 2LL * n);
    return false;
  }
  if (capacity < 2 * n) {
    free_records();
    if (!allocate_records(2 * n)) {
      print_message("ERROR (TINclean): failed malloc for %d TINtriangles.\n", 2 * n);
      return false;
    }
  }
  free_head = fresh = 0;
  last_triangle = 0;
  announced = n;
  appended = 0;
  buffer_count = 0;
  buffer_full = false;
  initialised = false;
  std::fill_n(swapped_in, buffer_size, std::uint8_t{0});
  resume_triangle = -1;
  return true;
}

bool TINappend(const TINvertex* vertex) {
  if (failed) return false;
  if (++appended > announced) {  // the 2n records would not suffice
    print_message("ERROR: more than the %d vertices announced to TINclean.\n", announced);
    failed = true;
    return false;
  }
  const std::int32_t v = static_cast<std::int32_t>(vertex - vertices);
  // Predicates on an infinite or NaN coordinate give no consistent answers,
  // and the mesh built on them would break.
  if (!std::isfinite(vertex->x) || !std::isfinite(vertex->y)) {
    print_message("ERROR: vertex %d has a coordinate that is not finite (%g, %g).\n", v, vertex->x, vertex->y);
    failed = true;
    return false;
  }
  if (!initialised) {
    buffer[buffer_count++] = v;
    if (buffer_count >= 3) {
      if (first_triangle(buffer[buffer_count - 3], buffer[buffer_count - 2], buffer[buffer_count - 1])) {
        initialised = true;
        buffer_count -= 3;
      } else if (buffer_count >= buffer_size) {
        print_message("ERROR: cannot find triangle in first %d points.\n", buffer_size);
        failed = true;
        return false;
      }
    }
    return true;
  }
  if (!buffer_full) {
    buffer[buffer_count++] = v;
    if (buffer_count == buffer_size) {
      buffer_count = 0;
      buffer_full = true;
    }
    return true;
  }
  const int k = buffer_count;
  bool far = swapped_in[k] != 0;
  swapped_in[k] = 0;
  if (k % swap_period == 0) {
    const int j = random_next() % buffer_size;
    std::int32_t swap = buffer[k];
    buffer[k] = buffer[j];
    buffer[j] = swap;
    if (j != k) {
      far = true;
      swapped_in[j] = 1;
    }
  }
  if (!TINinsertvertex(buffer[k], far)) return false;
  buffer[k] = v;
  buffer_count = (k + 1 == buffer_size) ? 0 : k + 1;
  return true;
}

bool TINcomplete() {
  if (failed) return false;
  if (initialised) {
    const int count = buffer_full ? buffer_size : buffer_count;
    for (int i = 0; i < count; i++) {
      if (!TINinsertvertex(buffer[i])) {
        buffer_count = 0;
        buffer_full = false;
        return false;
      }
    }
  }
  buffer_count = 0;
  buffer_full = false;
  return initialised;
}

const TINtriangle* TINfind(float x, float y, const TINtriangle* hint) {
  // No triangulation, or one an error may have left half rebuilt: not queried.
  if (!initialised || failed) return nullptr;
  const Point p{{x, y}};
  int start = hint != nullptr ? static_cast<int>(hint - triangles) : last_triangle;
  int t = locate(p, start);
  return t >= 0 ? &triangles[t] : nullptr;
}

const TINtriangle* TINfind_quiet(float x, float y, const TINtriangle* hint, bool& error_seen) {
  error_seen = false;
  if (!initialised || failed) {
    error_seen = true;
    return nullptr;
  }
  const Point p{{x, y}};
  const int start = hint != nullptr ? static_cast<int>(hint - triangles) : last_triangle;
  const int t = locate_quietly(p, start);
  error_seen = t == error;
  return t >= 0 ? &triangles[t] : nullptr;
}

std::int32_t TINcoincident_vertex() { return coincident; }

const TINtriangle* TINcoincident_triangle() {
  // Around the vertex, from the triangle the walk stopped at, each step
  // crossing the edge after the vertex's corner. A sound mesh comes back to
  // the first triangle within the vertex's degree; anything else leaves the
  // walk's own triangle as the answer.
  const int first = coincident_at;
  if (first < 0 || first >= fresh) return nullptr;
  int best = -1;
  int u = first;
  for (int steps = 0; steps <= fresh; steps++) {
    const TINtriangle& U = triangles[u];
    const int c = U.V[0] == coincident ? 0 : U.V[1] == coincident ? 1 : U.V[2] == coincident ? 2 : -1;
    if (c < 0 || U.link != TIN_IN_USE) break;
    if (U.V[0] != TIN_ABSENT && (best < 0 || u < best)) best = u;
    const std::uint32_t next = static_cast<std::uint32_t>(U.N[next_corner[c]]) / 3;
    if (next >= static_cast<std::uint32_t>(fresh)) break;
    u = static_cast<int>(next);
    if (u == first) return best >= 0 ? &triangles[best] : nullptr;
  }
  return triangles[first].V[0] != TIN_ABSENT ? &triangles[first] : nullptr;
}

bool TINstrictly_inside(const TINtriangle* triangle, float x, float y) {
  return strictly_inside(*triangle, Point{{x, y}});
}

void TINrelease() {
  free_records();
  std::free(stack);
  stack = nullptr;
  std::free(verdicts);
  verdicts = nullptr;
  stack_capacity = 0;
  initialised = false;
  buffer_count = 0;
  buffer_full = false;
}

bool TINfailed() { return failed; }

const TINstatistics& TINstats() { return stats; }

int TINinsegment(const TINvertex& a, const TINvertex& b, float x, float y) {
  return insegment(a, b, Point{{x, y}});
}

int TINonsegment(const TINvertex& a, const TINvertex& b, float x, float y) {
  return onsegment(a, b, Point{{x, y}});
}

const TINvertex* TINcorner(const TINtriangle* triangle, int corner) {
  const std::int32_t v = triangle->V[corner];
  return v == TIN_ABSENT ? nullptr : &vertices[v];
}

void TINprefault(int records) {
  // Asks the kernel to back the pages now, without writing to them: the
  // thread that builds the TIN may be writing records in the same range.
  if (triangles == nullptr || records <= 0) return;
  const std::size_t count = static_cast<std::size_t>(std::min(records, capacity));
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const auto size = static_cast<std::uintptr_t>(page);
  const auto begin = (reinterpret_cast<std::uintptr_t>(triangles) + size - 1) / size * size;
  const auto end = reinterpret_cast<std::uintptr_t>(triangles + count) / size * size;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

const TINvertex* TINvertices() { return vertices; }

const TINtriangle* TINrecords() { return triangles; }
int TINrecord_count() { return fresh; }

void TINdefer_messages(std::string* sink) { deferred = sink; }

}  // namespace tinrise
