// Rewrites a generated survey (LAS 1.2, point type 1) as LAS 1.4 point type 6
// with the same points, so that the bench can time the LAS 1.4 records and
// their layered .kpz form on the very survey it times as type 1.
//   las14_survey in.las out.las
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int fail(const char* message) {
  std::fprintf(stderr, "ERROR: %s\n", message);
  return 1;
}

template <class T>
T get(const unsigned char* bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes + at, sizeof(T));
  return value;
}

template <class T>
void put(unsigned char* bytes, std::size_t at, T value) {
  std::memcpy(bytes + at, &value, sizeof(T));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: las14_survey in.las out.las");
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) return fail("cannot open the input");
  unsigned char old_header[227];
  if (std::fread(old_header, 1, sizeof(old_header), in) != sizeof(old_header) || std::memcmp(old_header, "LASF", 4) != 0 ||
      old_header[104] != 1 || get<std::uint16_t>(old_header, 105) != 28) {
    return fail("the input is not LAS with point type 1");
  }
  const std::uint32_t count = get<std::uint32_t>(old_header, 107);
  if (std::fseek(in, get<std::uint32_t>(old_header, 96), SEEK_SET) != 0) return fail("cannot find the points");
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) return fail("cannot create the output");

  unsigned char header[375] = {};
  std::memcpy(header, old_header, 94);  // signature to creation date: source id, GUID, names, date
  header[6] |= 0x10;                     // a WKT coordinate system, as LAS 1.4 types 6 to 10 require
  header[25] = 4;                        // version 1.4
  put<std::uint16_t>(header, 94, 375);   // header size
  put<std::uint32_t>(header, 96, 375);   // offset to the points
  header[104] = 6;
  put<std::uint16_t>(header, 105, 30);
  std::memcpy(header + 131, old_header + 131, 96);  // scales, offsets, box
  put<std::uint64_t>(header, 247, count);           // the extended point count
  put<std::uint64_t>(header, 255, count);           // all of them first returns: a close enough split
  if (std::fwrite(header, 1, sizeof(header), out) != sizeof(header)) return fail("cannot write");

  std::vector<unsigned char> from(28 * 4096), to(30 * 4096);
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = count - done < 4096 ? count - done : 4096;
    if (std::fread(from.data(), 28, n, in) != n) return fail("the input ends before its points");
    std::memset(to.data(), 0, to.size());
    for (std::uint32_t i = 0; i < n; i++) {
      const unsigned char* r = from.data() + 28 * i;
      unsigned char* w = to.data() + 30 * i;
      std::memcpy(w, r, 14);                                             // x, y, z, intensity
      w[14] = static_cast<unsigned char>((r[14] & 7) | ((r[14] >> 3) & 7) << 4);  // return number, number of returns
      w[15] = static_cast<unsigned char>((r[14] & 0xC0) | (r[15] >> 5));          // scan direction, edge; flags
      w[16] = r[15] & 31;                                                // class
      w[17] = r[17];                                                     // user data
      put<std::int16_t>(w, 18, static_cast<std::int16_t>(static_cast<std::int8_t>(r[16]) * 166));  // 0.006 degrees
      std::memcpy(w + 20, r + 18, 2);                                    // point source
      std::memcpy(w + 22, r + 20, 8);                                    // GPS time
    }
    if (std::fwrite(to.data(), 30, n, out) != n) return fail("cannot write");
    done += n;
  }
  std::fclose(in);
  return std::fclose(out) == 0 ? 0 : fail("cannot write");
}
