// The incremental Delaunay TIN: one triangulation per process in
// module state, built by TINappend/TINcomplete from the caller's vertex array
// and queried by TINfind. Used by the ground pass and the height
// pass. Geometry is decided only by predicates.h.
#pragma once

#include <cstdint>
#include <string>

namespace tinrise {

// A ground point relative to the origin, each coordinate rounded to 32 bits
// (make it with tin_vertex_from, tin_vertex.h).
struct TINvertex {
  float x, y, z;
};

// Vertex references are 32-bit indices into the array handed to TINclean.
inline constexpr std::int32_t TIN_ABSENT = -1;           // V[0] of an infinite triangle
inline constexpr std::int32_t TIN_IN_USE = INT32_MIN;    // link of a record in use

struct TINtriangle {
  std::int32_t V[3];  // corners; V[0] == TIN_ABSENT marks an infinite triangle
  std::int32_t N[3];  // 3 * (triangle across the edge opposite corner i) + its opposite corner
  std::int32_t link;  // TIN_IN_USE, or the next free record
};

// Prepares for at most n vertices, all of which live in vertices[0..n-1] and
// stay there, unmoved, until the last TINfind. Prints
// "ERROR (TINclean): failed malloc for %d TINtriangles.\n" and returns false
// when the records cannot be allocated, or when n exceeds 357913940 (the
// 32-bit neighbour codes 3 * index + corner of 2n records must fit).
bool TINclean(int n, const TINvertex* vertices);

// Hands one vertex (an element of the array given to TINclean) to the
// triangulation. Returns false, after printing its message, when the TIN
// cannot go on (no first triangle among the first 10000 vertices, an error of
// the geometric search, an x or y that is infinite or NaN, or a mesh whose
// records contradict its geometry); the tool then exits with status 1.
bool TINappend(const TINvertex* vertex);

// Inserts the buffered vertices. Returns whether a triangulation exists; false
// with TINfailed() false means the vertices are degenerate (fewer than three,
// or all on one line), false with TINfailed() true that an error was printed.
bool TINcomplete();

// The triangle containing (x, y), starting the walk at hint (or, when hint is
// null, at the most recently created triangle). Returns null when the point
// coincides with a vertex of the triangulation, and also after an error (the
// message is printed and TINfailed() becomes true, also for an earlier error
// of the build) or when no triangulation exists (TINcomplete returned false;
// such a TIN must not be queried).
const TINtriangle* TINfind(float x, float y, const TINtriangle* hint = nullptr);

// After TINfind or TINfind_quiet of the calling thread returned null without
// an error: the vertex the point coincides with (an index into the array
// given to TINclean).
std::int32_t TINcoincident_vertex();

// With it: the finite triangle of least index among those around that
// vertex. It depends only on the TIN and the vertex, not on where the walk
// started, so a caller that walks on from it after points on vertices walks
// from near them (a stale start makes every walk cross the TIN), and every
// thread that does so starts its next walk from the same triangle. Null only
// for a mesh whose records contradict each other.
const TINtriangle* TINcoincident_triangle();

// TINfind for the threads of the height pass, once the TIN is complete (it
// is then read-only, and any number of threads may call this at once): an
// error is not printed and does not make the TIN fail; error_seen says that
// one occurred (and the result, null, means nothing), so that the caller
// repeats the find with TINfind in file order, where the message belongs.
const TINtriangle* TINfind_quiet(float x, float y, const TINtriangle* hint, bool& error_seen);

// True when (x, y) lies strictly inside the finite triangle, off its edges:
// then every walk, from whatever hint, ends at this triangle.
bool TINstrictly_inside(const TINtriangle* triangle, float x, float y);

// Sends the messages of the calling thread's TIN calls to `sink` instead of
// stderr (null: to stderr again), for a thread that builds the TIN while
// another prints the run's messages in their order.
void TINdefer_messages(std::string* sink);

// Has the memory of the first `records` triangle records (of those
// TINclean prepared) made ready, so that the thread building the TIN does
// not stop to have each new page of them backed. Safe while another thread
// appends; does nothing where the system cannot do it.
void TINprefault(int records);

// Frees the triangle records and the insertion stack.
void TINrelease();

// True once one of the process-ending errors has been printed; reset by
// TINclean.
bool TINfailed();

// The segment tests of the walk for a point (x, y) collinear with a and b,
// exposed for the tests. TINinsegment: 0 outside the closed interval, 1 at a,
// 2 at b, 3 strictly between. TINonsegment: 1 inside the closed interval, 0
// outside. Both print their message and return -2 when a and b coincide.
int TINinsegment(const TINvertex& a, const TINvertex& b, float x, float y);
int TINonsegment(const TINvertex& a, const TINvertex& b, float x, float y);

// The vertex at a corner of a triangle, or null for the absent corner.
const TINvertex* TINcorner(const TINtriangle* triangle, int corner);
// The array of the vertices the corners refer to (the one given to TINclean),
// for callers that read many corners.
const TINvertex* TINvertices();

// Counters of the work done by the calling thread since its last TINclean
// (for benchmarks).
struct TINstatistics {
  std::uint64_t insertions = 0;        // TINinsertvertex calls
  std::uint64_t duplicates = 0;        // vertices left out as equal to a vertex
  std::uint64_t walk_steps = 0;        // triangles crossed by all walks
  std::uint64_t cavity_triangles = 0;  // triangles removed by insertions
  std::uint64_t brute_locates = 0;     // walks that gave up after 10000 steps
};
const TINstatistics& TINstats();

// Read-only view of the records (for the invariant checks of the tests): the
// records with index below TINrecord_count(); those in use have link TIN_IN_USE.
const TINtriangle* TINrecords();
int TINrecord_count();

}  // namespace tinrise
