// The tool never destroys its inputs and never reports a failure as success:
// outputs named like an input, failed writes, refused outputs, missing inputs
// and names that are not files, run on the built binary in a fresh directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "support/las_bytes.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::read_file_bytes;
using test::run_binary;

const std::string real = std::string(TINRISE_TEST_DATA) + "/real/";
const std::string identical_line = "ERROR: input and output file name are identical\n";

bool exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// A directory with two copies of a real survey, a subdirectory and a link
// to the full device; the inputs' bytes are kept to prove them untouched.
struct Workspace {
  Workspace() {
    for (const char* name : {"a.las", "b.las"}) {
      std::filesystem::copy_file(real + "simple.las", dir.file(name));
    }
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_directory(dir.file("t"));
    std::filesystem::copy_file(real + "simple.las", dir.file("t/a.las"));
    std::filesystem::copy_file(real + "simple.las", dir.file("t/a_1.las"));
    std::filesystem::create_symlink("/dev/full", dir.file("full.las"));
    dir.touch("precious.las", "not to be overwritten");
    dir.touch("list.txt", "a.las\nnosuch.las\n");
    original = read_file_bytes(real + "simple.las");
  }
  void expect_inputs_untouched() const {
    for (const char* name : {"a.las", "b.las", "t/a.las", "t/a_1.las"}) {
      EXPECT_EQ(read_file_bytes(dir.file(name)), original) << name;
    }
    EXPECT_EQ(test::read_whole_file(dir.file("precious.las")), "not to be overwritten");
  }
  test::TempDir dir;
  Bytes original;
};

struct SafetyCase {
  std::vector<std::string> args;  // run in the workspace; "$DIR" is its absolute path
  int status;
  std::string err_begins;  // the first lines of standard error, exactly
  std::string err_ends;    // its last lines, exactly
  std::vector<std::string> written;      // files that must exist afterwards
  std::vector<std::string> not_written;  // files that must not
};

TEST(Safety, InputsSurviveAndFailuresEndWithStatusOne) {
  const SafetyCase cases[] = {
      // The same file under another name is still the input.
      {{"-i", "a.las", "-o", "./a.las"}, 1, identical_line, "tinrise -h\n", {}, {}},
      {{"-i", "a.las", "-o", "$DIR/a.las"}, 1, identical_line, "tinrise -h\n", {}, {}},
      {{"-i", "a.las", "-o", "t/../a.las"}, 1, identical_line, "tinrise -h\n", {}, {}},
      // An input still waiting to be read, and the ground file, are inputs too.
      {{"-i", "a.las", "b.las", "-o", "b.las"}, 1, identical_line, "tinrise -h\n", {}, {}},
      {{"-i", "b.las", "-ground_points", "a.las", "-o", "a.las"}, 1, identical_line, "tinrise -h\n", {}, {}},
      // A derived name that is an input is renamed inside the intended
      // directory after the input, and never onto an input or an earlier output.
      {{"-i", "a.las", "-odir", ".", "-quiet"}, 0,
       "WARNING: generated output name 'a.las'\n"
       "         identical to input name. changed to './a_temp.las'.\n",
       "", {"a_temp.las"}, {"temp.las"}},
      {{"-i", "t/a.las", "t/a_1.las", "a.las", "-odir", "t", "-quiet"}, 0,
       "WARNING: generated output name 't/a.las'\n"
       "         identical to input name. changed to 't/a_temp.las'.\n"
       "         you can override this safety measure with '-oforce'.\n"
       "WARNING: generated output name 't/a_1.las'\n"
       "         identical to input name. changed to 't/a_1_temp.las'.\n"
       "         you can override this safety measure with '-oforce'.\n"
       "WARNING: generated output name 'a.las'\n"
       "         identical to input name. changed to 't/a_temp_1.las'.\n"
       "         you can override this safety measure with '-oforce'.\n",
       "", {"t/a_temp.las", "t/a_1_temp.las", "t/a_temp_1.las"}, {"t/temp.las", "a_temp.las"}},
      // Names that match nothing stop the run before anything is written.
      {{"-i", "a.las", "nosuch.las"}, 1, "ERROR: cannot find 'nosuch.las'\n", "", {}, {"a_1.las"}},
      {{"-i", "no*.las"}, 1, "ERROR: cannot find 'no*.las'\n", "", {}, {}},
      {{"-lof", "list.txt"}, 1, "ERROR: cannot find 'nosuch.las'\n", "", {}, {"a_1.las"}},
      {{"-i", "a.las", "-ground_points", "nosuch.las"}, 1, "ERROR: cannot find 'nosuch.las'\n", "", {}, {"a_1.las"}},
      {{"-i", "sub"}, 1, "ERROR: cannot read 'sub': Is a directory\n", "", {}, {}},
      // Output names that are directories are refused; devices are used as named.
      {{"-i", "a.las", "-o", "sub/"}, 1,
       "ERROR: output file name 'sub/' names a directory. use '-odir' for that\n", "", {}, {"sub/.las"}},
      {{"-i", "a.las", "-o", "sub"}, 1,
       "ERROR: output file name 'sub' names a directory. use '-odir' for that\n", "", {}, {}},
      {{"-i", "a.las", "-o", "/dev/null", "-quiet"}, 0, "", "", {}, {"/dev/null.las"}},
      {{"-i", "a.las", "-o", "/dev/stdout", "-quiet"}, 0, "", "", {}, {"/dev/stdout.las"}},
      // A full disk: the error names the file and its reason, status 1.
      {{"-i", "a.las", "-o", "full.las"}, 1, "",
       "ERROR: cannot write the buffered bytes of the output\n"
       "       'full.las': No space left on device\n",
       {"full.las"}, {}},
      {{"-i", "a.las", "-o", "/dev/full"}, 1, "",
       "ERROR: cannot write the buffered bytes of the output\n"
       "       '/dev/full': No space left on device\n",
       {}, {"/dev/full.las"}},
      {{"-i", "a.las", "-o", "nodir/x.las"}, 1,
       "ERROR: cannot open file 'nodir/x.las'\n"
       "       'nodir/x.las': No such file or directory\n"
       "ERROR: cannot open laswriterlas with file name 'nodir/x.las'\n"
       "ERROR: could not open laswriter\n",
       "", {}, {}},
      // A point type the output cannot hold creates no file and keeps an old one.
      {{"-i", real + "test1_4.las", "-okpz", "-no_native", "-o", "new.kpz"}, 1, "",
       "ERROR: cannot open laswriterlas with file name 'new.kpz'\n"
       "ERROR: could not open laswriter for 'new.kpz'\n", {}, {"new.kpz"}},
      {{"-i", real + "test1_4.las", "-okpz", "-no_native", "-o", "precious.las"}, 1, "",
       "ERROR: could not open laswriter for 'precious.las'\n", {}, {}},
      // Text where a number belongs.
      {{"-i", "a.las", "-drop_above", "abc"}, 1, "ERROR: '-drop_above' needs a number but got 'abc'\n", "", {},
       {"a_1.las"}},
      {{"-i", "a.las", "-keep_z", "1", "2m"}, 1, "ERROR: '-keep_z' needs a number but got '2m'\n", "", {},
       {"a_1.las"}},
      {{"-i", "a.las", "-inside", "0", "0", "9", "9z"}, 1, "ERROR: '-inside' needs a number but got '9z'\n", "", {},
       {"a_1.las"}},
      {{"-i", "a.las", "-chunk_size", "1e"}, 1, "ERROR: '-chunk_size' needs a number but got '1e'\n", "", {},
       {"a_1.las"}},
      {{"-i", "a.las", "-epsg", "abc"}, 1, "ERROR: '-epsg' needs a number but got 'abc'\n", "", {}, {"a_1.las"}},
  };
  for (const SafetyCase& c : cases) {
    Workspace work;
    std::vector<std::string> args;
    std::string joined;
    for (std::string arg : c.args) {
      if (arg.rfind("$DIR", 0) == 0) arg = work.dir.dir() + arg.substr(4);
      joined += arg + " ";
      args.push_back(arg);
    }
    const auto r = run_binary(args, work.dir.dir());
    EXPECT_EQ(r.status, c.status) << joined << "\n" << r.err;
    EXPECT_EQ(r.err.substr(0, c.err_begins.size()), c.err_begins) << joined;
    ASSERT_GE(r.err.size(), c.err_ends.size()) << joined;
    EXPECT_EQ(r.err.substr(r.err.size() - c.err_ends.size()), c.err_ends) << joined;
    for (const std::string& name : c.written) {
      const std::string path = name[0] == '/' ? name : work.dir.file(name);
      EXPECT_TRUE(exists(path)) << joined << " " << name;
      if (c.status == 0) {
        EXPECT_EQ(test::validate_point_file(path), "") << joined << " " << name;
      }
    }
    for (const std::string& name : c.not_written) {
      EXPECT_FALSE(exists(name[0] == '/' ? name : work.dir.file(name))) << joined << " " << name;
    }
    if (c.status != 0) {
      for (const char* partial : {"a_1.las", "b_1.las", "new.kpz"}) {
        EXPECT_FALSE(exists(work.dir.file(partial))) << joined << " left " << partial;
      }
    }
    work.expect_inputs_untouched();
  }
}

// Tiles written into their own folder keep their names when the safety rule
// renames them: the name is what tells the tiles apart. In one process and
// with children, each renamed output is a valid file holding exactly what a
// run into another folder writes for that tile, and the folder holds nothing
// else new.
TEST(Safety, TilesRenamedInTheirOwnFolderKeepTheirNames) {
  const std::pair<const char*, const char*> tiles[] = {
      {"t00", "simple.las"}, {"t01", "1.2-with-color.las"}, {"t10", "extrabytes.las"}, {"t11", "warsaw_small.las"}};
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"-cores", "2"}}) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("tiles"));
    std::filesystem::create_directory(dir.file("elsewhere"));
    for (const auto& [tile, sample] : tiles) {
      std::filesystem::copy_file(real + sample, dir.file("tiles/" + std::string(tile) + ".las"));
    }
    const auto reference = run_binary({"-i", "tiles/*.las", "-odir", "elsewhere", "-quiet"}, dir.dir());
    ASSERT_EQ(reference.status, 0) << reference.err;
    std::vector<std::string> args{"-i", "tiles/*.las", "-odir", "tiles", "-quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = run_binary(args, dir.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string warnings;
    for (const auto& [tile, sample] : tiles) {
      const std::string name(tile);
      warnings += "WARNING: generated output name 'tiles/" + name + ".las'\n"
                  "         identical to input name. changed to 'tiles/" + name + "_temp.las'.\n"
                  "         you can override this safety measure with '-oforce'.\n";
      const std::string output = dir.file("tiles/" + name + "_temp.las");
      EXPECT_EQ(read_file_bytes(output), read_file_bytes(dir.file("elsewhere/" + name + ".las"))) << name;
      EXPECT_EQ(test::validate_point_file(output), "") << name;
      EXPECT_EQ(read_file_bytes(dir.file("tiles/" + name + ".las")), read_file_bytes(real + sample)) << name;
    }
    // The children's warnings come in the order they run.
    if (extra.empty()) {
      EXPECT_EQ(r.err, warnings);
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.file("tiles"))) files++;
    EXPECT_EQ(files, 8u);
  }
}

TEST(Safety, StandardOutputOnAFullDeviceFails) {
  Workspace work;
  const auto r = run_binary({"-i", "a.las", "-stdout"}, work.dir.dir(), "", "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "ERROR: cannot write the buffered bytes of the output\n"
            "       'stdout': No space left on device\n");
  work.expect_inputs_untouched();
}

TEST(Safety, CommonSpellingsOfHelpAndVersion) {
  const auto version = run_binary({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "Pelotrax (by support@pelotrax.example) version 180303 (linux)\n");
  const auto help = run_binary({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, run_binary({"-h"}).err);
}


// An output named like an old file is written over it rather than after
// emptying it: whether the old file was longer or shorter, the result is
// byte for byte the output a new file gets, and the file keeps its mode.
TEST(Safety, AnOutputOverAnOldFileIsExactlyANewOne) {
  struct Case {
    std::string input, output;
    std::vector<std::string> options;
  };
  // A filter leaves the header's count to be set at the end, after the points.
  const Case cases[] = {{"a.las", "o.las", {}},
                        {"a.las", "o.kpz", {}},
                        {"a.las", "o.las", {"-keep_class", "1", "2"}},
                        {"a.las", "o.kpz", {"-keep_class", "1", "2"}},
                        {real + "test1_4.las", "o.las", {}},
                        {real + "extrabytes.las", "o.kpz", {}}};
  for (const Case& c : cases) {
    Workspace work;
    auto command = [&c](const std::string& output) {
      std::vector<std::string> args{"-i", c.input, "-o", output, "-quiet"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      return args;
    };
    const auto fresh = run_binary(command("new_" + c.output), work.dir.dir());
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    const Bytes expected = read_file_bytes(work.dir.file("new_" + c.output));
    for (const std::size_t old_size : {std::size_t{10}, expected.size() * 3}) {
      const std::string old_name = work.dir.file(c.output);
      test::write_file_bytes(old_name, Bytes(old_size, 0xAB));
      ASSERT_EQ(chmod(old_name.c_str(), 0640), 0);
      const auto r = run_binary(command(c.output), work.dir.dir());
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(read_file_bytes(old_name), expected) << c.input << " to " << c.output << " over " << old_size;
      struct stat status;
      ASSERT_EQ(stat(old_name.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, 0640u);
    }
    work.expect_inputs_untouched();
  }
}


// A run ended by force midway while it writes over an old file leaves the
// old file, the complete new one, or a file without the LAS signature:
// never new points followed by old ones under a valid header.
TEST(Safety, AKilledRunOverAnOldFileLeavesNoPlausibleMixture) {
  test::TempDir dir;
  const std::uint32_t count = 400000;
  Bytes survey = test::las_header(2, 1, 28, count);
  std::uint32_t state = 12345;
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (std::uint32_t i = 0; i < count; i++) {
    std::uint8_t record[28] = {};
    const std::int32_t xyz[3] = {static_cast<std::int32_t>(i % 1000) * 40 + static_cast<std::int32_t>(next() % 20),
                                 static_cast<std::int32_t>(i / 1000) * 40, static_cast<std::int32_t>(next() % 3000)};
    std::memcpy(record, xyz, sizeof(xyz));
    record[14] = 0x09;
    record[15] = next() % 3 == 0 ? 2 : 1;
    survey.insert(survey.end(), record, record + sizeof(record));
  }
  test::write_file_bytes(dir.file("in.las"), survey);
  ASSERT_EQ(run_binary({"-i", "in.las", "-o", "new.las", "-quiet"}, dir.dir()).status, 0);
  const Bytes complete = read_file_bytes(dir.file("new.las"));
  // The old file: another valid output, longer than the new one.
  ASSERT_EQ(run_binary({"-i", "in.las", "-o", "old.las", "-quiet", "-store_as_extra_bytes"}, dir.dir()).status, 0);
  const Bytes old = read_file_bytes(dir.file("old.las"));
  ASSERT_GT(old.size(), complete.size());
  // Kills at times from the reading of the ground to the end of the writing
  // (which come later in a sanitizer build).
  for (const char* delay :
       {"0.01", "0.02", "0.03", "0.05", "0.07", "0.1", "0.13", "0.17", "0.22", "0.3", "0.4", "0.6"}) {
    test::write_file_bytes(dir.file("out.las"), old);
    test::run_executable("/usr/bin/timeout",
                         {"-s", "KILL", delay, TINRISE_BINARY, "-i", "in.las", "-o", "out.las", "-quiet"}, dir.dir());
    const Bytes left = read_file_bytes(dir.file("out.las"));
    const bool signed_las = left.size() >= 4 && std::memcmp(left.data(), "LASF", 4) == 0;
    EXPECT_TRUE(left == old || left == complete || !signed_las) << "killed after " << delay << " s";
  }
}

}  // namespace
}  // namespace tinrise
