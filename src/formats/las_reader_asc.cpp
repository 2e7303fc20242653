// The ASCII grid reader: the keywords of the header, then the values as
// blank-separated words.
#include "formats/las_reader_asc.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "formats/vendor_header.h"

namespace tinrise {
namespace {

constexpr int word_capacity = 64;

}  // namespace

// Returns false only when the file ends before any word. Otherwise the word is always terminated,
// at most capacity - 1 characters are kept, and the rest of a longer word is consumed and dropped.
bool LASreaderASC::next_word(char* word, int capacity) {
  int c = getc_unlocked(file);
  while (c != EOF && std::isspace(c)) c = getc_unlocked(file);
  if (c == EOF) return false;
  int length = 0;
  // Longer words are cut: no number needs more characters.
  while (c != EOF && !std::isspace(c)) {
    if (length < capacity - 1) word[length++] = static_cast<char>(c);
    c = getc_unlocked(file);
  }
  word[length] = '\0';
  return true;
}

double LASreaderASC::number_of(char* word, double otherwise) const {
  // Commas become points in place, so the caller's word is changed and "12,5" reads as 12.5.
  if (comma_not_point) {
    for (char* c = word; *c; c++) {
      if (*c == ',') *c = '.';
    }
  }
  char* end = nullptr;
  const double value = std::strtod(word, &end);
  // A word with no leading number gives `otherwise`.
  return end == word ? otherwise : value;
}

bool LASreaderASC::read_header() {
  bool have_cols = false, have_rows = false, have_x = false, have_y = false, have_size = false;
  bool x_corner = false, y_corner = false;
  double x = 0.0, y = 0.0;
  // Stays -9999 unless a NODATA_value keyword sets it.
  no_data = -9999.0;
  char word[word_capacity], value[word_capacity];
  for (;;) {
    // Keywords begin with a letter; the first word that does not is the
    // first cell value.
    int c = getc_unlocked(file);
    while (c != EOF && std::isspace(c)) c = getc_unlocked(file);
    if (c == EOF) break;
    // The character is pushed back so that next_word, or the cell reading after ftell, sees the
    // whole word.
    std::ungetc(c, file);
    if (!std::isalpha(c)) {
      // If the file ends before any cell, cells_start stays 0, and the check below reports the
      // header as not found.
      cells_start = std::ftell(file);
      break;
    }
    // A keyword without a value ends the header scan. Unknown keywords, in any letter case, are
    // read and ignored.
    if (!next_word(word, word_capacity) || !next_word(value, word_capacity)) break;
    if (strcasecmp(word, "ncols") == 0) {
      // atoi gives 0 for a value that is not a number, which the row and column check below
      // rejects.
      ncols = std::atoi(value);
      have_cols = true;
    } else if (strcasecmp(word, "nrows") == 0) {
      nrows = std::atoi(value);
      have_rows = true;
    } else if (strcasecmp(word, "xllcorner") == 0 || strcasecmp(word, "xllcenter") == 0) {
      x = number_of(value, 0.0);
      x_corner = strcasecmp(word, "xllcorner") == 0;
      have_x = true;
    } else if (strcasecmp(word, "yllcorner") == 0 || strcasecmp(word, "yllcenter") == 0) {
      y = number_of(value, 0.0);
      y_corner = strcasecmp(word, "yllcorner") == 0;
      have_y = true;
    } else if (strcasecmp(word, "cellsize") == 0) {
      cellsize = number_of(value, 0.0);
      have_size = true;
    } else if (strcasecmp(word, "nodata_value") == 0) {
      no_data = number_of(value, 0.0);
    }
  }
  if (!(have_cols && have_rows && have_x && have_y && have_size) || cells_start == 0) {
    std::fprintf(stderr, "ERROR: was not able to find header\n");
    return false;
  }
  // A grid without cells, or with cells of no or negative size, is no grid.
  if (ncols <= 0 || nrows <= 0) {
    std::fprintf(stderr, "ERROR: ASC raster '%s' has %d cols and %d rows\n", file_name.c_str(), ncols, nrows);
    return false;
  }
  if (!(cellsize > 0.0)) {
    std::fprintf(stderr, "ERROR: ASC raster '%s' has cellsize %g\n", file_name.c_str(), cellsize);
    return false;
  }
  // Corner coordinates become cell centres. For example, xllcorner 100 with cellsize 2 puts the
  // first centre at 101.
  xll_centre = x_corner ? x + cellsize / 2 : x;
  yll_centre = y_corner ? y + cellsize / 2 : y;
  return true;
}

bool LASreaderASC::open(const char* name) {
  close();
  file = begin_open(name);
  if (file == nullptr) return false;
  file_name = name;
  ncols = nrows = 0;
  cellsize = 0.0;
  cells_start = 0;
  start_vendor_header(header, "LASreaderASC", name);
  if (!read_header()) return fail_open();
  if (std::fseek(file, cells_start, SEEK_SET) != 0) return fail_open();
  // The box spans cell centres, not cell edges. For example, 3 columns from centre 101 with
  // cellsize 2 span x 101 to 105.
  const double box[4] = {xll_centre, xll_centre + (ncols - 1) * cellsize, yll_centre,
                         yll_centre + (nrows - 1) * cellsize};
  if (!read_cells_first("ASC", box)) return fail_open();
  start_rescaling();
  return true;
}

bool LASreaderASC::read_cell(double& value) {
  char word[word_capacity];
  if (!next_word(word, word_capacity)) return false;
  // A word that is not a number holds no data.
  value = number_of(word, no_data);
  return true;
}

void LASreaderASC::cell_centre(std::int64_t index, double& x, double& y) const {
  // Cells run row by row from the top, so index 0 is the top-left cell. With ncols 4 and nrows 3,
  // index 5 is row 1, col 1, at y = yll_centre + 1 * cellsize.
  const std::int64_t row = index / ncols, col = index % ncols;
  x = xll_centre + col * cellsize;
  y = yll_centre + (nrows - 1 - row) * cellsize;
}

}  // namespace tinrise
