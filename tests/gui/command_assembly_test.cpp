// The commands the option window's RUN and VIEW buttons assemble, as a table
// of panel states and the exact texts they make, with the enabling rules and
// the list file of a run over several files.
#include "gui/command_assembly.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

constexpr int process_id = 4242;
constexpr unsigned machine_cores = 6;

// The default name has a space and a slash, so every expected command below shows the input in
// double quotes with the name kept whole.
CommonWindowState one_file(const std::string& name = "a b/tile 1.las") {
  CommonWindowState common;
  common.files.push_back({name});
  common.selected = 0;
  return common;
}

// Tiles t1 and t2 have known extents side by side, 0..100 and 100..200 in x over 0..100 in y; t3's
// second field is false, and the clip cases treat it as a file whose extent is unknown. With
// process_all set, the run names a list file with -lof instead of -i.
CommonWindowState three_tiles() {
  CommonWindowState common;
  common.files = {{"t1.las", true, 0, 0, 100, 100}, {"t2.las", true, 100, 0, 200, 100}, {"t3.kpz", false}};
  common.selected = 1;
  common.process_all = true;
  return common;
}

// In every case exactly one of command and error is non-empty: a run either gets its text or is
// refused with a message.
struct CommandCase {
  const char* name;
  std::function<void(CommonWindowState&, ToolPanelState&)> set;
  const char* command;  // "" when refused
  const char* error;    // the ERROR window's message when refused
};

// Lets gtest name a failing case by its name; otherwise it would print the struct's raw bytes.
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class RunCommand : public testing::TestWithParam<CommandCase> {};

// Each case starts from one file and a default tool panel, which alone gives "-okpz". The case
// then changes only what it tests.
TEST_P(RunCommand, AssemblesTheExactText) {
  CommonWindowState common = one_file();
  ToolPanelState tool;
  GetParam().set(common, tool);
  const AssembledCommand command = assemble_run_command(common, tool, process_id, machine_cores);
  EXPECT_EQ(command.text, GetParam().command);
  EXPECT_EQ(command.error, GetParam().error);
}

// The expected texts fix the order of options: -v, the input, parse options, ground, filters,
// transforms, storage, classify rules, drops, output directory and appendix, output file, format,
// then projection.
const CommandCase run_cases[] = {
    {"defaults_one_file", [](auto&, auto&) {}, "tinrise -i \"a b/tile 1.las\" -okpz", ""},
    {"verbose_las_output",
     [](CommonWindowState& c, ToolPanelState& t) {
       c.verbose = true;
       t.format = 0;
     },
     "tinrise -v -i \"a b/tile 1.las\" -olas", ""},
    {"ground_and_keypoints", [](auto&, ToolPanelState& t) { t.ground_choice = ground_and_keypoints; },
     "tinrise -i \"a b/tile 1.las\" -class 2 8 -okpz", ""},
    {"external_ground_without_file", [](auto&, ToolPanelState& t) { t.ground_choice = external_ground; }, "",
     "no ground point / geoid file defined"},
    {"external_ground_with_file",
     [](auto&, ToolPanelState& t) {
       t.ground_choice = external_ground;
       t.ground_file = "geoid grid.xyz";
     },
     "tinrise -i \"a b/tile 1.las\" -ground_points \"geoid grid.xyz\" -okpz", ""},
    // The file stays in the state but only the chosen ground counts.
    {"ground_file_ignored_for_other_choices",
     [](auto&, ToolPanelState& t) {
       t.ground_file = "geoid.xyz";
       t.custom_classes = "9";
     },
     "tinrise -i \"a b/tile 1.las\" -okpz", ""},
    {"custom_classes_two_numbers",
     [](auto&, ToolPanelState& t) {
       t.ground_choice = custom_classification;
       t.custom_classes = "2 8";
     },
     "tinrise -i \"a b/tile 1.las\" -class 2 8 -okpz", ""},
    {"custom_classes_empty", [](auto&, ToolPanelState& t) { t.ground_choice = custom_classification; }, "",
     "no custom classification defined"},
    {"custom_classes_only_blanks",
     [](auto&, ToolPanelState& t) {
       t.ground_choice = custom_classification;
       t.custom_classes = "  ";
     },
     "", "no custom classification defined"},
    {"replace_z", [](auto&, ToolPanelState& t) { t.storage_choice = store_replace_z; },
     "tinrise -i \"a b/tile 1.las\" -replace_z -okpz", ""},
    {"extra_bytes_bin", [](auto&, ToolPanelState& t) {
       t.storage_choice = store_as_extra_bytes;
       t.format = 2;
     },
     "tinrise -i \"a b/tile 1.las\" -store_as_extra_bytes -obin", ""},
    {"store_nothing_txt", [](auto&, ToolPanelState& t) {
       t.storage_choice = store_nothing;
       t.format = 3;
     },
     "tinrise -i \"a b/tile 1.las\" -do_not_store_in_user_data -otxt", ""},
    {"rules_with_class_0_add_nothing",
     [](auto&, ToolPanelState& t) {
       // A rule whose classification is 0 is off, so its heights and values add nothing to the
       // command.
       t.below.value = 7;
       t.bands[1] = {0, 1.5f, 9.5f};
       t.above.value = 3;
     },
     "tinrise -i \"a b/tile 1.las\" -okpz", ""},
    {"every_classify_rule",
     [](auto&, ToolPanelState& t) {
       // The texts show the default heights: below -2, band 0 from 0.5 to 2, band 2 from 5 to 100,
       // above 100. Band 1 keeps class 0 and is left out.
       t.below.classification = 7;
       t.bands[0].classification = 3;
       t.bands[2].classification = 5;
       t.above.classification = 18;
     },
     "tinrise -i \"a b/tile 1.las\" -classify_below -2 7 -classify_between 0.5 2 3 -classify_between 5 100 5"
     " -classify_above 100 18 -okpz",
     ""},
    {"drop_box_with_only_height_above",
     [](auto&, ToolPanelState& t) {
       // A drop height is written only when the box is on and its text is non-empty; here only
       // -drop_above appears.
       t.drop_enabled = true;
       t.drop_above_text = "6.5";
     },
     "tinrise -i \"a b/tile 1.las\" -drop_above 6.5 -okpz", ""},
    {"drop_both_heights",
     [](auto&, ToolPanelState& t) {
       t.drop_enabled = true;
       t.drop_below_text = "-0.25";
       t.drop_above_text = "30";
     },
     "tinrise -i \"a b/tile 1.las\" -drop_below -0.25 -drop_above 30 -okpz", ""},
    {"drop_heights_without_the_box",
     [](auto&, ToolPanelState& t) { t.drop_below_text = "1"; }, "tinrise -i \"a b/tile 1.las\" -okpz", ""},
    {"drop_height_not_a_number",
     [](auto&, ToolPanelState& t) {
       // A comma is not taken as a decimal point. The run is refused, and the message quotes the
       // text as typed.
       t.drop_enabled = true;
       t.drop_below_text = "1,5";
     },
     "", "height below: '1,5' is not a number"},
    {"ignore_classes",
     [](auto&, ToolPanelState& t) { t.ignore_classes = {7, 0, 18, 0, 0}; },
     "tinrise -i \"a b/tile 1.las\" -ignore_class 7 -ignore_class 18 -okpz", ""},
    {"text_input_parse_and_skip",
     [](CommonWindowState& c, auto&) {
       // -iparse and -iskip appear only because the input ends in .txt; the next case sets iparse
       // on a .las and gets neither.
       c = one_file("points.txt");
       c.iparse = "xyzc";
       c.iskip = 2;
     },
     "tinrise -i \"points.txt\" -iparse xyzc -iskip 2 -okpz", ""},
    {"parse_string_only_for_text_input", [](CommonWindowState& c, auto&) { c.iparse = "xyz"; },
     "tinrise -i \"a b/tile 1.las\" -okpz", ""},
    {"no_file_selected", [](CommonWindowState& c, auto&) { c.selected = -1; }, "", "no input file selected"},
    {"several_files_with_cores",
     [](CommonWindowState& c, auto&) {
       // With 6 machine cores, job choice 2 gives -cores 4. The default choice adds no -cores at
       // all.
       c = three_tiles();
       c.job_choice = 2;
     },
     "tinrise -lof file_list.4242.txt -cores 4 -okpz", ""},
    {"several_files_on_all_but_one_core",
     [](CommonWindowState& c, auto&) {
       // Choice 7 means all cores but one: 6 - 1 = 5.
       c = three_tiles();
       c.job_choice = 7;
     },
     "tinrise -lof file_list.4242.txt -cores 5 -okpz", ""},
    {"several_files_one_job", [](CommonWindowState& c, auto&) { c = three_tiles(); },
     "tinrise -lof file_list.4242.txt -okpz", ""},
    {"several_files_merged",
     [](CommonWindowState& c, auto&) {
       // With merge set, the text has -merged and no -cores, even though a job choice is set.
       c = three_tiles();
       c.job_choice = 3;
       c.merge = true;
     },
     "tinrise -lof file_list.4242.txt -merged -okpz", ""},
    {"process_all_with_one_file_names_it",
     [](CommonWindowState& c, auto&) {
       // A single file is named with -i even when process_all is set, so no list file is involved.
       c.process_all = true;
       c.job_choice = 3;
     },
     "tinrise -i \"a b/tile 1.las\" -okpz", ""},
    {"clip_area",
     [](CommonWindowState& c, auto&) {
       // Fields in order: on, square tile, min x, min y, max x, max y, tile size. Numbers are
       // printed without trailing zeros, so 848000 and 631000.25 appear as given.
       c.clip = {true, false, 630000.5, 848000, 631000.25, 849000, 0};
     },
     "tinrise -i \"a b/tile 1.las\" -inside 630000.5 848000 631000.25 849000 -okpz", ""},
    {"clip_square_tile",
     [](CommonWindowState& c, auto&) {
       // A square tile gives -inside_tile with its corner x and y and its size; the min/max fields
       // are ignored.
       c.clip = {true, true, 630000, 848000, 0, 0, 500};
     },
     "tinrise -i \"a b/tile 1.las\" -inside_tile 630000 848000 500 -okpz", ""},
    {"filter_transform_output_projection",
     [](CommonWindowState& c, ToolPanelState& t) {
       // The empty entry is dropped, the trailing blank is trimmed, and each entry gets a leading
       // dash.
       c.filter_entries = {"keep_class 2 8", "", "-drop_z_below 100 "};
       c.transform_entries = {"translate_z 10"};
       c.output_directory = "out dir";
       c.output_appendix = "_h";
       c.projection_entries = {"epsg 32632"};
       t.storage_choice = store_replace_z;
     },
     "tinrise -i \"a b/tile 1.las\" -keep_class 2 8 -drop_z_below 100 -translate_z 10 -replace_z"
     " -odir \"out dir\" -odix \"_h\" -okpz -epsg 32632",
     ""},
    {"output_file_name",
     [](CommonWindowState& c, ToolPanelState& t) {
       // The output name is quoted and comes before the format option.
       c.output_file = "heights.las";
       t.format = 0;
     },
     "tinrise -i \"a b/tile 1.las\" -o \"heights.las\" -olas", ""},
};

// Each case's name becomes the test's name, so names must stay letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Panels, RunCommand, testing::ValuesIn(run_cases),
                         [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// The viewer keeps the common options (-v, input, filters) but none of the tool's own options.
// -points is added only once the sample count is set.
TEST(ViewCommand, NamesTheViewerAndOnlyAChangedSampleCount) {
  CommonWindowState common = one_file("tile.las");
  common.verbose = true;
  common.filter_entries = {"keep_class 2"};
  ToolPanelState tool;
  tool.storage_choice = store_replace_z;  // the tool's options are not the viewer's
  EXPECT_EQ(assemble_view_command(common, tool, process_id, machine_cores).text,
            "glimra -v -i \"tile.las\" -keep_class 2");
  set_sample_points(tool, 250000);
  EXPECT_EQ(assemble_view_command(common, tool, process_id, machine_cores).text,
            "glimra -v -i \"tile.las\" -keep_class 2 -points 250000");
  // The viewer needs no ground: a missing ground file does not stop it.
  tool.ground_choice = external_ground;
  EXPECT_FALSE(assemble_view_command(common, tool, process_id, machine_cores).refused());
}

// Typed counts are clamped to 100000..20000000. A long long input lets 2^40 clamp to the maximum
// instead of overflowing an int.
TEST(SamplePoints, StayInsideTheirRange) {
  ToolPanelState tool;
  const std::pair<long long, int> cases[] = {
      {99999, 100000}, {100000, 100000}, {7654321, 7654321}, {20000001, 20000000}, {-5, 100000}, {1LL << 40, 20000000}};
  for (const auto& [typed, kept] : cases) {
    set_sample_points(tool, typed);
    EXPECT_EQ(tool.sample_points, kept) << typed;
  }
}

// Ground choice 2 enables the ground file edit and 3 the custom class edit; 0 and 1 enable
// neither.
TEST(Enabling, FollowsGroundChoiceClassListsAndDropBox) {
  ToolPanelState tool;
  struct Case {
    int ground_choice;
    bool file, custom;
  };
  for (const Case& c : {Case{0, false, false}, Case{1, false, false}, Case{2, true, false}, Case{3, false, true}}) {
    tool.ground_choice = c.ground_choice;
    const ToolPanelEnabling enabling = tool_panel_enabling(tool);
    EXPECT_EQ(enabling.ground_file, c.file) << c.ground_choice;
    EXPECT_EQ(enabling.custom_classes, c.custom) << c.ground_choice;
  }
  // Each height edit is enabled only while its rule has a non-zero class, and the drop edits only
  // while the box is on.
  ToolPanelEnabling enabling = tool_panel_enabling(tool);
  EXPECT_FALSE(enabling.below_value || enabling.above_value || enabling.drop_edits);
  EXPECT_EQ(enabling.band_values, (std::array<bool, 3>{false, false, false}));
  tool.below.classification = 7;
  tool.bands[1].classification = 4;
  tool.above.classification = 1;
  tool.drop_enabled = true;
  enabling = tool_panel_enabling(tool);
  EXPECT_TRUE(enabling.below_value && enabling.above_value && enabling.drop_edits);
  EXPECT_EQ(enabling.band_values, (std::array<bool, 3>{false, true, false}));
}

// The index is the class number; index 0 is the empty "off" item.
TEST(ClassLists, OfferOffAndTheEighteenClasses) {
  EXPECT_STREQ(class_item_labels[0], "");
  EXPECT_STREQ(class_item_labels[2], "ground (2)");
  EXPECT_STREQ(class_item_labels[8], "keypoint(8)");
  EXPECT_STREQ(class_item_labels[18], "high noise (18)");
}

// jobs_summary takes a job choice and a core count. Choice 7 gives cores minus one, but never less
// than one job, as the (7, 1) line shows with its singular wording.
TEST(Jobs, SummaryAndChoices) {
  EXPECT_EQ(jobs_summary(0, 1), "1 job on 1 core");
  EXPECT_EQ(jobs_summary(5, 8), "32 jobs on 8 cores");
  EXPECT_EQ(jobs_summary(6, 8), "8 jobs on 8 cores");
  EXPECT_EQ(jobs_summary(7, 8), "7 jobs on 8 cores");
  EXPECT_EQ(jobs_summary(7, 1), "1 job on 1 core");
}

// The list file is named after the process id and holds one name per line, in the window's file
// order.
TEST(ListFile, NamesEveryFileOrThoseOverlappingTheClipArea) {
  test::TempDir dir;
  CommonWindowState common = three_tiles();
  AssembledCommand command = assemble_run_command(common, ToolPanelState{}, process_id, machine_cores);
  EXPECT_EQ(command.list_file, "file_list.4242.txt");
  ASSERT_TRUE(write_list_file(dir.dir(), command));
  EXPECT_EQ(test::read_whole_file(dir.file("file_list.4242.txt")), "t1.las\nt2.las\nt3.kpz\n");

  // A tile touching t2 only; t3's extent is unknown, so it stays in.
  common.clip = {true, true, 150, 50, 0, 0, 10};
  // The tile covers x 150..160 and y 50..60. That lies inside t2's 100..200 but outside t1's
  // 0..100, so t1 is dropped; t3 has no extent and is kept.
  command = assemble_run_command(common, ToolPanelState{}, process_id, machine_cores);
  EXPECT_EQ(command.text, "tinrise -lof file_list.4242.txt -inside_tile 150 50 10 -okpz");
  ASSERT_TRUE(write_list_file(dir.dir(), command));
  EXPECT_EQ(test::read_whole_file(dir.file("file_list.4242.txt")), "t2.las\nt3.kpz\n");

  // A refused run writes no list.
  ToolPanelState tool;
  tool.ground_choice = external_ground;
  // A refusal leaves list_file empty, so there is nothing for write_list_file to write.
  command = assemble_run_command(common, tool, process_id, machine_cores);
  EXPECT_TRUE(command.refused());
  EXPECT_TRUE(command.list_file.empty());
}

TEST(ListFile, ThatCannotBeWrittenIsReported) {
  // Process id 7 names the list file; when it cannot be opened, one ERROR line with the bare name
  // goes to standard error and the call returns false.
  AssembledCommand command = assemble_run_command(three_tiles(), ToolPanelState{}, 7, 1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(write_list_file("/nonexistent/directory", command));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: cannot open 'file_list.7.txt'\n");
}

}  // namespace
}  // namespace tinrise
