/*
 * Turns the output options of a command line into an output name and format, and opens the
 * matching point writer. parse consumes and blanks the options it knows and leaves all others for
 * other parsers. The name from -o is shaped by set_output_name, then by the directory, the cut and
 * the appendix in that order; each of these is applied again when it is set after the name.
 * derive_output_name builds per-input or numbered names. The identities of protected inputs and of
 * written outputs are kept, so that open refuses to write over an input and renamed outputs avoid
 * earlier ones. A file that open creates is remembered, so discard_output can remove it.
 */
#include "options/open/las_writer_factory.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "las/core/file_identity.h"
#include "formats/las_writer_bin.h"
#include "formats/las_writer_qfit.h"
#include "formats/las_writer_txt.h"
#include "formats/las_writer_wrl.h"
#include "las/io/las_writer_las.h"
#include "options/open/las_reader_factory.h"
#include "options/process/option_text.h"

namespace tinrise {
namespace {

bool is(const char* arg, const char* option) { return std::strcmp(arg, option) == 0; }

void blank(char* argument) { argument[0] = '\0'; }

// Covers Unix and Windows separators and the colon after a drive letter.
bool is_separator(char c) { return c == '/' || c == ':' || c == '\\'; }

// Position of the last '.', '/', ':' or '\' at index 1 or later, or npos.
std::size_t last_mark(const std::string& name) {
  for (std::size_t p = name.size(); p-- > 1;) {
    if (name[p] == '.' || is_separator(name[p])) return p;
  }
  return std::string::npos;
}

// Start of the base name: just after the last separator at index 1 or later.
std::size_t base_start(const std::string& name) {
  for (std::size_t p = name.size(); p-- > 1;) {
    if (is_separator(name[p])) return p + 1;
  }
  return 0;
}

// Substring search in a fixed order, with "kpz" before "las"; an extension matching none of them,
// such as "xyz", means text.
int format_of_extension(const std::string& extension) {
  auto has = [&](const char* lower, const char* upper) {
    return extension.find(lower) != std::string::npos || extension.find(upper) != std::string::npos;
  };
  if (has("kpz", "KPZ")) return LAS_FORMAT_KPZ;
  if (has("las", "LAS")) return LAS_FORMAT_LAS;
  if (has("bin", "BIN")) return LAS_FORMAT_BIN;
  if (has("qi", "QI")) return LAS_FORMAT_QFIT;
  if (has("wrl", "WRL")) return LAS_FORMAT_VRML;
  return LAS_FORMAT_TXT;
}

// Whether the name leads to one of the files.
bool names_one_of(const char* name, const std::vector<FileIdentity>& files) {
  const std::optional<FileIdentity> identity = identify_file(name);
  if (!identity) return false;
  for (const FileIdentity& file : files) {
    if (file == *identity) return true;
  }
  return false;
}

}  // namespace

bool LASwriterFactory::parse(int argc, char* argv[]) {
  // The wrapper is told the option being read through `current`.
  return parse_reporting_bad_numbers([&](std::string& current) { return parse_arguments(argc, argv, current); });
}

bool LASwriterFactory::parse_arguments(int argc, char* argv[], std::string& current) {
  // Starts after the program name; empty arguments were consumed by other parsers.
  for (int i = 1; i < argc; i++) {
    char* arg = argv[i];
    if (arg[0] == '\0') continue;
    current = arg;
    // Blanks the option and returns the next argument, moving `i` past it; each caller blanks that
    // value itself once it has used it.
    auto take = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ERROR: '%s' needs 1 argument: %s\n", arg, what);
        return nullptr;
      }
      blank(arg);
      return argv[++i];
    };
    auto fixed = [&](int code) {
      set_format(code);
      blank(arg);
    };
    // Returns at once, so the arguments after -h are not parsed.
    if (is(arg, "-h")) {
      usage();
      return true;
    } else if (is(arg, "-o")) {
      const char* value = take("file_name");
      if (!value) return false;
      const std::size_t length = std::strlen(value);
      // A trailing '/' is refused even when no such directory exists.
      if (path_kind(value) == PathKind::directory || (length > 0 && value[length - 1] == '/')) {
        std::fprintf(stderr, "ERROR: output file name '%s' names a directory. use '-odir' for that\n", value);
        return false;
      }
      set_output_name(value);
      blank(argv[i]);
    } else if (is(arg, "-odir")) {
      const char* value = take("directory");
      if (!value) return false;
      if (!set_output_directory(value)) {
        std::fprintf(stderr, "ERROR: '%s' is not a valid directory\n", value);
        return false;
      }
      blank(argv[i]);
    } else if (is(arg, "-odix")) {
      const char* value = take("appendix");
      if (!value) return false;
      set_name_appendix(value);
      blank(argv[i]);
    } else if (is(arg, "-ocut")) {
      const char* value = take("number of characters to cut");
      if (!value) return false;
      set_cut_count(static_cast<unsigned>(argument_int(value)));
      blank(argv[i]);
    } else if (is(arg, "-oforce")) {
      // Keeps derived names equal to an input (see derive_output_name), but open still refuses to
      // write over a protected input.
      force = true;
      blank(arg);
    } else if (is(arg, "-native")) {
      native = true;
      blank(arg);
    } else if (is(arg, "-no_native")) {
      native = false;
      blank(arg);
    } else if (is(arg, "-olas")) {
      fixed(LAS_FORMAT_LAS);
    } else if (is(arg, "-okpz")) {
      fixed(LAS_FORMAT_KPZ);
    } else if (is(arg, "-otxt")) {
      fixed(LAS_FORMAT_TXT);
    } else if (is(arg, "-obin")) {
      fixed(LAS_FORMAT_BIN);
    } else if (is(arg, "-oqi") || is(arg, "-oqfit")) {
      fixed(LAS_FORMAT_QFIT);
    } else if (is(arg, "-owrl")) {
      fixed(LAS_FORMAT_VRML);
    } else if (is(arg, "-stdout")) {
      // -stdout and -nil exclude each other; the later one wins.
      to_stdout = true;
      to_nil = false;
      blank(arg);
    } else if (is(arg, "-nil")) {
      to_nil = true;
      to_stdout = false;
      blank(arg);
    } else if (is(arg, "-chunk_size")) {
      const char* value = take("number_points");
      if (!value) return false;
      chunk_size = static_cast<std::uint32_t>(argument_int(value));
      blank(argv[i]);
    } else if (is(arg, "-oparse")) {
      const char* value = take("string");
      if (!value) return false;
      parse_text = value;
      blank(argv[i]);
    } else if (is(arg, "-osep")) {
      const char* value = take("separator");
      if (!value) return false;
      separator = value;
      blank(argv[i]);
    } else if (is(arg, "-oscale_rgb")) {
      const char* value = take("scale");
      if (!value) return false;
      rgb_scale = static_cast<float>(argument_real(value));
      blank(argv[i]);
    } else if (is(arg, "-opts")) {
      text_pts = true;
      blank(arg);
    } else if (is(arg, "-optx")) {
      text_ptx = true;
      blank(arg);
    } else if (is(arg, "-io_obuffer")) {
      const char* value = take("size");
      if (!value) return false;
      write_buffer_size = static_cast<std::uint32_t>(argument_int(value));
      blank(argv[i]);
    }
  }
  return true;
}

void LASwriterFactory::usage() const {
  static const char* const lines[] = {
      "Supported LAS Outputs\n",
      "  -o lidar.las\n",
      "  -o lidar.kpz\n",
      "  -o xyzta.txt -oparse xyzta (on-the-fly to ASCII)\n",
      "  -o terrasolid.bin\n",
      "  -o nasa.qi\n",
      "  -odir C:\\data\\ground (specify output directory)\n",
      "  -odix _classified (specify file name appendix)\n",
      "  -ocut 2 (cut the last two characters from name)\n",
      "  -olas -okpz -otxt -obin -oqfit (specify format)\n",
      "  -stdout (pipe to stdout)\n",
      "  -nil    (pipe to NULL)\n",
      // The summary above shows the common options; the rest follow, so
      // that -h names every option.
      "  -oqi (as -oqfit)\n",
      "  -owrl (VRML)\n",
      "  -osep comma (separator of text output)\n",
      "  -oscale_rgb 0.00390625 (colour scale of text output)\n",
      "  -opts (text output as PTS)\n",
      "  -optx (text output as PTX)\n",
      "  -oforce (no renaming of an output named like an input: such a run stops)\n",
      "  -native (the compressor of .kpz output; the default)\n",
      "  -no_native (the other compressor of .kpz output)\n",
      "  -chunk_size 50000 (points per chunk of .kpz output)\n",
      "  -io_obuffer 262144 (write buffer in bytes)\n",
  };
  // The help goes to standard error.
  for (const char* line : lines) std::fputs(line, stderr);
}

const char* LASwriterFactory::format_extension() const {
  switch (format) {
    // With no format given, LAS is written; text and any unknown code get "txt".
    case LAS_FORMAT_DEFAULT:
    case LAS_FORMAT_LAS: return "las";
    case LAS_FORMAT_KPZ: return "kpz";
    case LAS_FORMAT_BIN: return "bin";
    case LAS_FORMAT_QFIT: return "qi";
    case LAS_FORMAT_VRML: return "wrl";
    default: return "txt";
  }
}

int LASwriterFactory::output_format() const {
  // A named output whose format no option fixed is judged by substrings of the whole name:
  // "out.las.txt" gives LAS, because ".las" is looked for before the fallback to text.
  if (format_fixed || file_name.empty()) return format;
  auto has = [&](const char* lower, const char* upper) {
    return file_name.find(lower) != std::string::npos || file_name.find(upper) != std::string::npos;
  };
  if (has(".kpz", ".KPZ")) return LAS_FORMAT_KPZ;
  if (has(".las", ".LAS")) return LAS_FORMAT_LAS;
  if (has(".bin", ".BIN")) return LAS_FORMAT_BIN;
  if (has(".qi", ".QI")) return LAS_FORMAT_QFIT;
  if (has(".wrl", ".WRL")) return LAS_FORMAT_VRML;
  return LAS_FORMAT_TXT;
}

const char* LASwriterFactory::output_format_extension() const { return las_format_name(output_format()); }

void LASwriterFactory::set_output_name(const char* name) {
  file_name = name ? name : "";
  while (!file_name.empty() && file_name.back() == ' ') file_name.pop_back();
  if (file_name.empty()) return;
  // A device, fifo or socket ("/dev/null", "/dev/stdout", a named pipe) is
  // written as it is named: an extension added to it would create a file.
  // "/dev/stdout" leads to whatever standard output is, a regular file too.
  const PathKind kind = path_kind(file_name.c_str());
  if (kind == PathKind::other || (kind != PathKind::absent && file_name.rfind("/dev/", 0) == 0)) {
    if (!format_fixed) format = LAS_FORMAT_LAS;
    return;
  }
  const std::size_t dot = file_name.rfind('.');
  // A dot counts as an extension only within the last four characters: "out.las" (size 7, dot at
  // 3, 3 + 4 >= 7) keeps its name, while "out.text" (size 8) becomes "out.text.las" under the
  // default format.
  const bool has_extension = dot != std::string::npos && dot + 4 >= file_name.size();
  if (has_extension) {
    if (!format_fixed) format = format_of_extension(file_name.substr(dot + 1));
  } else {
    file_name += '.';
    file_name += format_extension();
  }
  // Directory, then cut, then appendix, so the cut never removes appended text.
  if (!directory.empty()) apply_directory();
  if (cut > 0) apply_cut();
  if (!appendix.empty()) apply_appendix();
}

bool LASwriterFactory::set_output_directory(const char* text) {
  const std::string value = text ? text : "";
  // Only a warning; the value is still used.
  if (value.find('"') != std::string::npos || value.find(';') != std::string::npos) {
    std::fprintf(stderr, "WARNING: specified '-odir' seems to contain a substring '\\\"' such\n");
    std::fprintf(stderr, "         as -odir \"D:\\\" or -odir \"..\\tiles\\\". this command will\n");
    std::fprintf(stderr, "         probably fail. please use -odir \"D:\" or -odir \"..\\tiles\"\n");
    std::fprintf(stderr, "         instead.\n");
  }
  directory = value;
  // One trailing slash or backslash is removed.
  if (!directory.empty() && (directory.back() == '/' || directory.back() == '\\')) directory.pop_back();
  // The directory is applied to the name before its validity is checked.
  if (!file_name.empty()) apply_directory();
  // Empty values and names ending in ':' are accepted without a check; anything else must be an
  // existing directory.
  if (value.empty() || directory.empty() || directory.back() == ':') return true;
  struct stat status;
  return stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void LASwriterFactory::set_name_appendix(const char* text) {
  appendix = text ? text : "";
  if (!file_name.empty() && !appendix.empty()) apply_appendix();
}

void LASwriterFactory::set_cut_count(unsigned count) {
  cut = count;
  if (!file_name.empty() && cut > 0) apply_cut();
}

// Keeps only the base name and puts the directory before it: "in/a.las" with "out" gives
// "out/a.las"; an empty directory leaves just the base.
void LASwriterFactory::apply_directory() {
  const std::string base = file_name.substr(base_start(file_name));
  file_name = directory.empty() ? base : directory + "/" + base;
}

// Removes up to `cut` characters just before the extension's dot, or at the end when there is no
// extension. Example: "out/tile_12.las" with cut 3 has start 4 and end 11, so "_12" goes, giving
// "out/tile.las".
void LASwriterFactory::apply_cut() {
  const std::size_t mark = last_mark(file_name);
  const std::size_t start = base_start(file_name);
  const std::size_t end = mark != std::string::npos && file_name[mark] == '.' ? mark : file_name.size();
  // A cut never reaches into the directory part of the name.
  const std::size_t removed = std::min<std::size_t>(cut, end - start);
  file_name.erase(end - removed, removed);
}

// Inserts before the extension's dot, else at the end: "a.las" with "_g" gives "a_g.las".
void LASwriterFactory::apply_appendix() {
  const std::size_t mark = last_mark(file_name);
  if (mark != std::string::npos && file_name[mark] == '.') {
    file_name.insert(mark, appendix);
  } else {
    file_name += appendix;
  }
}

void LASwriterFactory::derive_output_name(const char* input_name, int number) {
  const std::string extension = format_extension();
  // Negative numbers name the output after the input; 0 and above give numbered names.
  if (number <= -1) {
    if (input_name) {
      std::string name = input_name;
      const std::size_t start = base_start(name);
      std::size_t p = name.size();
      // Finds the last '.' of the base name; a separator met first means there is no extension,
      // and p stays at the end.
      for (std::size_t k = name.size(); k-- > 1;) {
        if (name[k] == '.') {
          p = k;
          break;
        }
        if (is_separator(name[k])) break;
      }
      // The cut stops at the start of the base name.
      p = p - std::min<std::size_t>(cut, p - start);
      name.resize(p);
      if (!appendix.empty()) {
        name += appendix;
      } else if (directory.empty() && cut == 0 && number == -1) {
        name += "_1";
      }
      file_name = name + "." + extension;
    } else {
      file_name = "output." + extension;
    }
  } else {
    std::string name;
    if (input_name) {
      name = input_name;
      const std::size_t dot = name.rfind('.');
      // The extension's dot must lie in the base name and not at index 0.
      if (dot != std::string::npos && dot >= base_start(name) && dot > 0) name.resize(dot);
      const std::size_t start = base_start(name);
      name.resize(name.size() - std::min<std::size_t>(cut, name.size() - start));
    } else if (!file_name.empty()) {
      name = file_name;
      const std::size_t dot = name.rfind('.');
      if (dot != std::string::npos && dot > 0) name.resize(dot);
    } else {
      name = "output_0000000";
    }
    // Overwrite the digits just before the extension, right to left.
    std::size_t p = name.size();
    int rest = number;
    // The trailing digits bound the number: "output_0000000" with 42 gives "output_0000042".
    // "f_00" with 12345 gives "f_45" and a warning; "tile" with 5 keeps "tile" and warns, while
    // with 0 there is no warning.
    while (p > 1 && name[p - 1] >= '0' && name[p - 1] <= '9') {
      name[--p] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    }
    if (rest != 0) {
      std::fprintf(stderr, "WARNING: file name number %d too big to store in '%s'. use more digits.\n", number,
                   name.c_str());
    }
    file_name = name + "." + extension;
  }
  if (!directory.empty()) apply_directory();
  // Compares both the text of the names and the identity of protected inputs, unless -oforce is
  // given.
  if (input_name && !force && (file_name == input_name || is_protected_input(file_name.c_str()))) {
    // The new name stays in the directory the output was meant for, keeps
    // the input's name (tiles renamed in one folder stay told apart), and is
    // neither an input nor an output this run has written already.
    const std::string folder = file_name.substr(0, base_start(file_name));
    std::string stem = input_name;
    stem.erase(0, base_start(stem));
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    std::string changed = folder + stem + "_temp." + extension;
    // Example: input "t.las" tries "t_temp.las", then "t_temp_1.las", "t_temp_2.las" and so on,
    // until a name is neither a protected input nor an output already written.
    for (int k = 1; is_protected_input(changed.c_str()) || is_written_output(changed.c_str()); k++) {
      changed = folder + stem + "_temp_" + std::to_string(k) + "." + extension;
    }
    std::fprintf(stderr, "WARNING: generated output name '%s'\n", input_name);
    std::fprintf(stderr, "         identical to input name. changed to '%s'.\n", changed.c_str());
    std::fprintf(stderr, "         you can override this safety measure with '-oforce'.\n");
    file_name = changed;
  }
}

// A name that cannot be identified is not recorded, so it cannot be protected.
void LASwriterFactory::protect_input(const char* name) {
  if (const std::optional<FileIdentity> identity = identify_file(name)) input_files.push_back(*identity);
}

bool LASwriterFactory::is_protected_input(const char* name) const { return names_one_of(name, input_files); }

bool LASwriterFactory::is_written_output(const char* name) const { return names_one_of(name, written_files); }

// Removes only what open recorded as removable, and clears the record, so a second call removes
// nothing.
void LASwriterFactory::discard_output() {
  if (!removable_output.empty()) std::remove(removable_output.c_str());
  removable_output.clear();
}

std::unique_ptr<LASwriter> LASwriterFactory::open_writer(const LASheader& header, const char* name,
                                                          std::FILE* handle) {
  // The compressor code depends on -native, and only .kpz output gets a nonzero one.
  const std::uint16_t compressor = format == LAS_FORMAT_KPZ ? (native ? 3 : 2) : 0;
  const int chunk = static_cast<int>(chunk_size);
  const char* parse = parse_text.empty() ? nullptr : parse_text.c_str();
  switch (format) {
    case LAS_FORMAT_DEFAULT:
    case LAS_FORMAT_LAS:
    case LAS_FORMAT_KPZ: {
      auto writer = std::make_unique<LASwriterLAS>();
      writer->spool_unseekable = spool_unseekable;
      writer->encoding_threads = encoding_threads;
      // The write buffer size is passed only when writing to a named file.
      const bool opened = name ? writer->open(name, &header, compressor, 2, chunk, static_cast<int>(write_buffer_size))
                               : writer->open(handle, &header, compressor, 2, chunk);
      if (opened) return writer;
      if (name) {
        std::fprintf(stderr, "ERROR: cannot open laswriterlas with file name '%s'\n", name);
      } else {
        std::fprintf(stderr, "ERROR: cannot open laswriterlas to stdout\n");
      }
      return nullptr;
    }
    case LAS_FORMAT_TXT: {
      auto writer = std::make_unique<LASwriterTXT>();
      if (text_pts) {
        writer->set_pts(true);
      } else if (text_ptx) {
        writer->set_ptx(true);
      }
      const char* sep = separator.empty() ? nullptr : separator.c_str();
      const bool opened = name ? writer->open(name, &header, parse, sep) : writer->open(handle, &header, parse, sep);
      if (opened) {
        // The colour scale is set after the open, and only when it differs from 1.
        if (rgb_scale != 1.0f) writer->set_scale_rgb(rgb_scale);
        return writer;
      }
      if (name) {
        std::fprintf(stderr, "ERROR: cannot open laswritertxt with file name '%s'\n", name);
      } else {
        std::fprintf(stderr, "ERROR: cannot open laswritertxt to stdout\n");
      }
      return nullptr;
    }
    case LAS_FORMAT_VRML: {
      auto writer = std::make_unique<LASwriterWRL>();
      const bool opened = name ? writer->open(name, &header, parse) : writer->open(handle, &header, parse);
      if (opened) return writer;
      if (name) {
        std::fprintf(stderr, "ERROR: cannot open laswriterwrl with file name '%s'\n", name);
      } else {
        std::fprintf(stderr, "ERROR: cannot open laswriterwrl to stdout\n");
      }
      return nullptr;
    }
    case LAS_FORMAT_BIN: {
      auto writer = std::make_unique<LASwriterBIN>();
      const bool opened = name ? writer->open(name, &header, "ts8") : writer->open(handle, &header, "ts8");
      if (opened) return writer;
      if (name) {
        std::fprintf(stderr, "ERROR: cannot open laswriterbin with file name '%s'\n", name);
      } else {
        std::fprintf(stderr, "ERROR: cannot open laswriterbin to stdout\n");
      }
      return nullptr;
    }
    case LAS_FORMAT_QFIT: {
      auto writer = std::make_unique<LASwriterQFIT>();
      // Record length 0 keeps a pulse width the points carry (48-byte
      // records) and writes 40-byte records otherwise.
      const bool opened = name ? writer->open(name, &header, 0) : writer->open(handle, &header, 0);
      if (opened) return writer;
      // The QFIT writer names itself, also on standard output.
      if (name) {
        std::fprintf(stderr, "ERROR: cannot open laswriterqfit with file name '%s'\n", name);
      } else {
        std::fprintf(stderr, "ERROR: cannot open laswriterqfit to stdout\n");
      }
      return nullptr;
    }
    default:
      std::fprintf(stderr, "ERROR: unknown format %d\n", format);
      return nullptr;
  }
}

std::unique_ptr<LASwriter> LASwriterFactory::open(const LASheader& header) {
  // -nil comes first, so a name given with it is not written.
  if (to_nil) {
    const std::uint16_t compressor = format == LAS_FORMAT_KPZ ? (native ? 3 : 2) : 0;
    auto writer = std::make_unique<LASwriterLAS>();
    if (!writer->open(&header, compressor, 2, static_cast<int>(chunk_size))) {
      std::fprintf(stderr, "ERROR: cannot open laswriterlas to NULL\n");
      return nullptr;
    }
    return writer;
  }
  if (!file_name.empty()) {
    // Writing over a file that is read in this run would destroy it while
    // it is still needed; no option makes that useful.
    if (is_protected_input(file_name.c_str())) {
      std::fprintf(stderr, "ERROR: output file '%s' is also an input. it is left as it is\n", file_name.c_str());
      return nullptr;
    }
    // What this open creates, and only that, is removed again when the
    // output fails: never a device, nor the target of a link.
    const bool existed = path_kind(file_name.c_str()) != PathKind::absent;
    const bool removable = !existed || (path_kind(file_name.c_str()) == PathKind::regular &&
                                        !is_symbolic_link(file_name.c_str()));
    removable_output.clear();
    std::unique_ptr<LASwriter> writer = open_writer(header, file_name.c_str(), nullptr);
    if (!writer) {
      // A failed open removes a regular file only when none was there before.
      if (!existed && path_kind(file_name.c_str()) == PathKind::regular) std::remove(file_name.c_str());
      return nullptr;
    }
    if (removable) removable_output = file_name;
    // Recorded after the open, so the file exists to be identified; later renames in
    // derive_output_name avoid it.
    if (const std::optional<FileIdentity> identity = identify_file(file_name.c_str())) {
      written_files.push_back(*identity);
    }
    return writer;
  }
  // Standard output is used only when no file name is set.
  if (to_stdout) return open_writer(header, nullptr, stdout);
  std::fprintf(stderr, "ERROR: no laswriter output specified\n");
  return nullptr;
}

}  // namespace tinrise
