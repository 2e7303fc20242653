/*
 * Tests LASpointTransform from start to finish. Option text is split by test::Arguments and parsed
 * into an ordered list of operations. Those operations are applied to points built by
 * test::make_point or LASpoint::init. Results are checked through test::Field accessors, raw
 * members, captured stderr or the echo string. Most tests build a fresh transform for each case,
 * so no random state, filter or operation carries over; the reset, filter and update_point_source
 * tests check that state on one transform instead. Parsing must come before apply, and a filter
 * named by -filtered_transform is parsed separately and handed over with attach_filter.
 */
#include "options/process/las_point_transform.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "las/core/las_attribute.h"
#include "point_fixture.h"

namespace tinrise {
namespace {

using test::Arguments;
using test::Field;
namespace fields = test::fields;

// Parses the options into the given transform and fails the test unless parse succeeds and every
// argument is consumed. An unknown option is left in place by parse (see the first parse case), so
// a misspelled one cannot pass silently here. The transform is returned, but no caller here uses
// the return value.
LASpointTransform& parsed(LASpointTransform& transform, const std::string& options) {
  Arguments arguments(options);
  EXPECT_TRUE(transform.parse(arguments.argc(), arguments.argv())) << options;
  EXPECT_EQ(arguments.left(), "") << options;
  return transform;
}

// One single-operation case. Each value in before is written to a fresh point through in, the
// transform runs, and out is read back. after holds the expected reads in the same order. in and
// out differ for copy and classify operations. No case here overrides point_type 3.
struct FieldCase {
  std::string options;
  const Field& in;
  std::vector<double> before;
  const Field& out;
  std::vector<double> after;
  int point_type = 3;
};

// Traces for the trickier intensity and scan angle rows. -set_intensity 12.9 stores 12, and
// -translate_then_scale_intensity 0.5 3.1 turns 10 into (10 + 0.5) × 3.1 = 32.55, stored as 32, so
// intensity drops the fraction. -scale_intensity 2.5 turns 30000 into 75000, which is held at
// 65535. Scan angle 45 × 1.944445 = 87.500025 rounds to 88, -90 × 1.944445 = -175 stops at -128,
// and (-10 - 0.5) × 2.1 = -22.05 gives -22.
TEST(LASpointTransform, ChangesTheFieldEachOptionNames) {
  // The limits are doubles because case values are doubles. With X = INT32_MAX, -translate_raw_x 5
  // gives 2^31 + 4, which is stored as INT32_MIN + 4.
  const double int_max = INT32_MAX, int_min = INT32_MIN;
  // -repair_zero_returns turns 0 and 10 into 11 and turns 2 into 12, leaving 23 alone.
  // -set_return_number 9 on 23 gives return 1 (13), and -set_number_of_returns 15 gives 7 returns
  // (27). -set_extended_return_number 17 leaves 102 unchanged. -set_classification 300 holds the
  // extended part at 255 (25502) and keeps legacy 2, while -3 turns 4002 into 4000.
  // -classify_intensity_below_as 30 265 stores 31, but the above form stores 9, the low five bits
  // of 265.
  const FieldCase cases[] = {
      {"-translate_x 2.5", fields::x, {1, -3.25}, fields::x, {3.5, -0.75}},
      {"-translate_y -1", fields::y, {1, -3.25}, fields::y, {0, -4.25}},
      {"-translate_z 0.25", fields::z, {1, -3.25}, fields::z, {1.25, -3}},
      {"-translate_then_scale_x -0.5 2", fields::x, {1.5, 3}, fields::x, {2, 5}},
      {"-translate_then_scale_z 1 -1", fields::z, {1.5}, fields::z, {-2.5}},
      {"-scale_y 2", fields::y, {1.5, -3}, fields::y, {3, -6}},
      {"-scale_z 0.5", fields::z, {3.5}, fields::z, {1.75}},
      {"-clamp_z 70.5 72.5", fields::z, {70, 70.5, 71, 72.5, 73}, fields::z, {70.5, 70.5, 71, 72.5, 72.5}},
      {"-clamp_z_below 70.5", fields::z, {70, 73}, fields::z, {70.5, 73}},
      {"-clamp_z_above 72.5", fields::z, {70, 73}, fields::z, {70, 72.5}},
      {"-copy_intensity_into_z", fields::intensity, {300}, fields::z, {300}},

      // Raw integers wrap around like the stored 32-bit values.
      {"-translate_raw_x 5", fields::X, {1, int_max}, fields::X, {6, int_min + 4}},
      {"-translate_raw_y -5", fields::Y, {1, int_min}, fields::Y, {-4, int_max - 4}},
      {"-translate_raw_z 20", fields::Z, {1}, fields::Z, {21}},
      {"-clamp_raw_z 500 800", fields::Z, {499, 500, 800, 801}, fields::Z, {500, 500, 800, 800}},

      {"-set_intensity 0", fields::intensity, {5}, fields::intensity, {0}},
      {"-set_intensity 70000", fields::intensity, {5}, fields::intensity, {65535}},
      {"-set_intensity -5", fields::intensity, {5}, fields::intensity, {0}},
      {"-set_intensity 12.9", fields::intensity, {5}, fields::intensity, {12}},
      {"-scale_intensity 2.5", fields::intensity, {30000, 100, 0}, fields::intensity, {65535, 250, 0}},
      {"-translate_intensity 50", fields::intensity, {65500, 10}, fields::intensity, {65535, 60}},
      {"-translate_intensity -20", fields::intensity, {10, 30}, fields::intensity, {0, 10}},
      {"-translate_then_scale_intensity 0.5 3.1", fields::intensity, {10}, fields::intensity, {32}},
      {"-clamp_intensity 10 255", fields::intensity, {5, 10, 255, 300}, fields::intensity, {10, 10, 255, 255}},
      {"-clamp_intensity_below 10", fields::intensity, {5, 300}, fields::intensity, {10, 300}},
      {"-clamp_intensity_above 255", fields::intensity, {5, 300}, fields::intensity, {5, 255}},
      {"-clamp_intensity_above 70000", fields::intensity, {65535}, fields::intensity, {65535}},

      // Scan angles round half away from zero and stop at -128 and 127.
      {"-scale_scan_angle 1.944445", fields::scan_angle, {45, -90, 0}, fields::scan_angle, {88, -128, 0}},
      {"-scale_scan_angle 0.5", fields::scan_angle, {3, -3, 127}, fields::scan_angle, {2, -2, 64}},
      {"-translate_scan_angle -5", fields::scan_angle, {-125, 0, 100}, fields::scan_angle, {-128, -5, 95}},
      {"-translate_scan_angle 200", fields::scan_angle, {-128}, fields::scan_angle, {72}},
      {"-translate_then_scale_scan_angle -0.5 2.1", fields::scan_angle, {10, -10}, fields::scan_angle, {20, -22}},

      // Returns: r of n as r * 10 + n; extended ones as r * 100 + n.
      {"-repair_zero_returns", fields::returns, {0, 10, 2, 23}, fields::returns, {11, 11, 12, 23}},
      {"-set_return_number 1", fields::returns, {23}, fields::returns, {13}},
      {"-set_return_number 9", fields::returns, {23}, fields::returns, {13}},
      {"-set_number_of_returns 15", fields::returns, {23}, fields::returns, {27}},
      {"-change_return_number_from_to 2 1", fields::returns, {23, 33}, fields::returns, {13, 33}},
      {"-change_number_of_returns_from_to 0 2", fields::returns, {10, 13}, fields::returns, {12, 13}},
      {"-set_extended_return_number 10", fields::extended_returns, {102}, fields::extended_returns, {1002}},
      {"-set_extended_return_number 17", fields::extended_returns, {102}, fields::extended_returns, {102}},
      {"-set_extended_number_of_returns 15", fields::extended_returns, {102}, fields::extended_returns, {115}},

      // Classes above 31 live in the extended field (both as extended * 100 + legacy).
      {"-set_classification 40", fields::both_classes, {2}, fields::both_classes, {4002}},
      {"-set_classification 7", fields::both_classes, {4002}, fields::both_classes, {4007}},
      {"-set_classification 300", fields::both_classes, {2}, fields::both_classes, {25502}},
      {"-set_classification -3", fields::both_classes, {4002}, fields::both_classes, {4000}},
      {"-set_classification_as 5", fields::both_classes, {2}, fields::both_classes, {5}},
      {"-set_extended_classification 6", fields::both_classes, {2}, fields::both_classes, {602}},
      {"-set_extended_classification 300", fields::both_classes, {2}, fields::both_classes, {25502}},
      {"-change_classification_from_to 2 40", fields::both_classes, {2, 3}, fields::both_classes, {4000, 3}},
      {"-change_classification_from_to 40 5", fields::both_classes, {4000, 4002, 3}, fields::both_classes, {5, 5, 3}},
      {"-change_extended_classification_from_to 6 46", fields::both_classes, {600, 700}, fields::both_classes,
       {4600, 700}},
      {"-classify_z_below_as -5.0 7", fields::z, {-5.25, -5}, fields::classification, {7, 0}},
      {"-classify_z_above_as 70.0 7", fields::z, {70, 70.25}, fields::classification, {0, 7}},
      {"-classify_z_between_as 2.0 5.0 4", fields::z, {1.75, 2, 5, 5.25}, fields::classification, {0, 4, 4, 0}},
      {"-classify_intensity_between_as 500 900 15", fields::intensity, {499, 500, 900, 901}, fields::classification,
       {0, 15, 15, 0}},
      {"-classify_intensity_below_as 30 40", fields::intensity, {29, 30}, fields::classification, {8, 0}},
      {"-classify_intensity_below_as 30 265", fields::intensity, {29}, fields::classification, {31}},  // clamped
      {"-classify_intensity_above_as 200 9", fields::intensity, {200, 201}, fields::classification, {0, 9}},
      {"-classify_intensity_above_as 200 265", fields::intensity, {201}, fields::classification, {9}},  // low bits

      // Flags: legacy bits 1 synthetic, 2 keypoint, 4 withheld, 8 overlap; extended bits alike.
      {"-set_synthetic_flag 1", fields::flags, {0}, fields::flags, {1}},
      {"-set_synthetic_flag 1", fields::extended_flags, {0}, fields::extended_flags, {1}},
      {"-set_keypoint_flag 7", fields::flags, {0}, fields::flags, {2}},
      {"-set_keypoint_flag 7", fields::extended_flags, {8}, fields::extended_flags, {10}},
      {"-set_withheld_flag 1", fields::extended_flags, {0}, fields::extended_flags, {4}},
      {"-set_withheld_flag 0", fields::flags, {7}, fields::flags, {3}},
      {"-set_withheld_flag 0", fields::extended_flags, {15}, fields::extended_flags, {11}},
      {"-set_overlap_flag 1", fields::extended_flags, {0}, fields::extended_flags, {8}},
      {"-set_extended_overlap_flag 0", fields::extended_flags, {15}, fields::extended_flags, {7}},

      {"-set_scanner_channel 2", fields::scanner_channel, {0}, fields::scanner_channel, {2}},
      {"-set_extended_scanner_channel 7", fields::scanner_channel, {0}, fields::scanner_channel, {3}},
      {"-copy_user_data_into_scanner_channel", fields::user_data, {6}, fields::scanner_channel, {2}},

      {"-set_user_data 300", fields::user_data, {0}, fields::user_data, {44}},
      {"-scale_user_data 1.5", fields::user_data, {100, 200, 0}, fields::user_data, {150, 255, 0}},
      {"-scale_user_data -1", fields::user_data, {5}, fields::user_data, {0}},
      {"-change_user_data_from_to 23 26", fields::user_data, {23, 24}, fields::user_data, {26, 24}},
      {"-copy_classification_into_user_data", fields::both_classes, {4002, 4000}, fields::user_data, {2, 40}},

      {"-set_point_source 500", fields::point_source, {0}, fields::point_source, {500}},
      {"-set_point_source 70000", fields::point_source, {0}, fields::point_source, {4464}},
      {"-change_point_source_from_to 1023 1024", fields::point_source, {1023, 1}, fields::point_source, {1024, 1}},
      {"-copy_user_data_into_point_source", fields::user_data, {7}, fields::point_source, {7}},
      {"-copy_scanner_channel_into_point_source", fields::scanner_channel, {3}, fields::point_source, {3}},
      {"-bin_Z_into_point_source 200", fields::Z, {45678, -5, 20000000}, fields::point_source, {228, 0, 65535}},
      {"-bin_Z_into_point_source 0", fields::Z, {5, -5}, fields::point_source, {65535, 0}},
      {"-bin_Z_into_point_source -1", fields::Z, {int_min}, fields::point_source, {65535}},
      {"-bin_abs_scan_angle_into_point_source 2", fields::scan_angle, {-15, 3}, fields::point_source, {7, 1}},

      {"-set_gps_time 113556962.005715", fields::gps_time, {0}, fields::gps_time, {113556962.005715}},
      {"-translate_gps_time 40.50", fields::gps_time, {1}, fields::gps_time, {41.5}},
      {"-adjusted_to_week", fields::gps_time, {0, 1e9, 1.2e9}, fields::gps_time, {265600, 531200, 342400}},
      {"-week_to_adjusted 1653", fields::gps_time, {265600}, fields::gps_time, {0}},
      {"-week_to_adjusted 1671", fields::gps_time, {0}, fields::gps_time, {1671.0 * 604800 - 1e9}},
  };
  // -classify_z_below_as and -classify_z_above_as are strict (-5 and 70 stay 0); the between forms
  // include both ends. -set_keypoint_flag 7 sets only bit 2. Scanner channel 7 gives 3 and user
  // data 6 gives channel 2. -set_user_data 300 gives 44 and -set_point_source 70000 gives 4464,
  // the values mod 256 and mod 65536. -bin_Z_into_point_source 200 maps 45678 to 228, -5 to 0 and
  // 20000000 to 65535. -adjusted_to_week gives (t + 1e9) mod 604800; 0 becomes 265600, because
  // 1653 weeks are 999734400 seconds.
  for (const FieldCase& c : cases) {
    LASpointTransform transform;
    parsed(transform, c.options);
    // Exactly one operation per option string, so each case tests that operation alone. ASSERT
    // stops here rather than comparing values from a different setup.
    ASSERT_EQ(transform.operation_count(), 1u) << c.options;
    std::vector<double> after;
    for (double value : c.before) {
      // A new point for each value keeps one value's result from feeding the next.
      auto point = test::make_point(c.point_type);
      c.in.set(*point, value);
      transform.apply(*point);
      // The read goes through out, which can differ from in. For example,
      // -copy_classification_into_user_data gives user data 2 for classes 4002 and 40 for 4000.
      after.push_back(c.out.get(*point));
    }
    // Comparing whole vectors reports every value of a failing case at once, tagged with its
    // options.
    EXPECT_EQ(after, c.after) << c.options;
  }
}

// The defaulted == compares x, y and z member by member and exactly. This works because the values
// are read back after requantizing, so the rotations' floating noise is rounded away first.
struct Coordinates {
  double x, y, z;
  bool operator==(const Coordinates&) const = default;
};

// -rotate_xy 90 10 20 turns (11, 20) about (10, 20). The offset (1, 0) becomes (0, 1), giving (10,
// 21) with z unchanged. -rotate_xz does the same in the x-z plane about x 10, z 5. The last case
// gives (1 + 1) × 2 = 4, where scaling first would give 3.
TEST(LASpointTransform, MovesCoordinatesTogether) {
  struct Case {
    std::string options;
    Coordinates before, after;
  };
  const Case cases[] = {
      {"-translate_xyz 1 2 3", {1, 1, 1}, {2, 3, 4}},
      {"-scale_xyz 2 3 4", {1, 1, 1}, {2, 3, 4}},
      {"-rotate_xy 90 10 20", {11, 20, 5}, {10, 21, 5}},
      {"-rotate_xy 180 0 0", {1, 2, 5}, {-1, -2, 5}},
      {"-rotate_xz 90 10 5", {11, 20, 5}, {10, 20, 6}},
      {"-translate_x 1 -scale_x 2", {1, 0, 0}, {4, 0, 0}},  // in command-line order
  };
  for (const Case& c : cases) {
    LASpointTransform transform;
    parsed(transform, c.options);
    auto point = test::make_point();
    // Coordinates are set as real values, so the point's quantizer decides the stored integers.
    fields::x.set(*point, c.before.x);
    fields::y.set(*point, c.before.y);
    fields::z.set(*point, c.before.z);
    transform.apply(*point);
    // Reading back through dequantize compares what the point actually stores after the transform
    // requantized it.
    EXPECT_EQ((Coordinates{point->dequantize_x(), point->dequantize_y(), point->dequantize_z()}), c.after)
        << c.options;
  }

  // These cases check the stored 32-bit integers directly, with no scale or offset involved.
  // Switching and raw translation must move the integers unchanged.
  struct RawCase {
    std::string options;
    std::int32_t before[3], after[3];
  };
  const RawCase raw_cases[] = {
      {"-switch_x_y", {1, 2, 3}, {2, 1, 3}},
      {"-switch_x_z", {1, 2, 3}, {3, 2, 1}},
      {"-switch_y_z", {1, 2, 3}, {1, 3, 2}},
      {"-translate_raw_xyz 1 1 0", {1, 2, 3}, {2, 3, 3}},
  };
  for (const RawCase& c : raw_cases) {
    LASpointTransform transform;
    parsed(transform, c.options);
    auto point = test::make_point();
    // Written straight to the integer members, bypassing quantization.
    point->X = c.before[0];
    point->Y = c.before[1];
    point->Z = c.before[2];
    transform.apply(*point);
    EXPECT_EQ(point->X, c.after[0]) << c.options;
    EXPECT_EQ(point->Y, c.after[1]) << c.options;
    EXPECT_EQ(point->Z, c.after[2]) << c.options;
  }
}

// Rounding a real result to the stored integer sends halves away from zero in both directions.
TEST(LASpointTransform, RequantizesRealCoordinatesHalfAwayFromZero) {
  LAScoordinateQuantizer centimetres;  // 0.01, offset 0
  // Keeps the default scale and moves the x offset to 1000, so X = 0 stands for x = 1000.
  LAScoordinateQuantizer offset_km;
  offset_km.x_offset = 1000.0;
  struct Case {
    std::string options;
    const LAScoordinateQuantizer* quantizer;
    std::int32_t X_before, X_after;
  };
  // With a scale of 0.01, X 100 is x 1.0; adding 0.5 gives 1.5, stored as X 150. X -50 is -0.5;
  // adding 0.495 gives -0.005, which is -0.5 units and rounds to -1. Adding 0.005 to 0 gives 0.5
  // units, which rounds to 1. With offset 1000, x 2000 stores (2000 - 1000) / 0.01 = 100000.
  const Case cases[] = {
      {"-translate_x 0.5", &centimetres, 100, 150},
      {"-translate_x 0.495", &centimetres, -50, -1},  // -0.005 rounds away from zero
      {"-translate_x 0.005", &centimetres, 0, 1},
      {"-scale_x 2", &offset_km, 0, 100000},  // x = 1000 becomes 2000: the offset scales too
  };
  for (const Case& c : cases) {
    LASpointTransform transform;
    parsed(transform, c.options);
    LASpoint point;
    // The point is bound to the case's quantizer, and the transform requantizes with it. That is
    // why offset_km changes the resulting X.
    point.init(c.quantizer, 0, 20);
    point.X = c.X_before;
    transform.apply(point);
    EXPECT_EQ(point.X, c.X_after) << c.options;
  }
}

// A real coordinate that rounds to a stored integer beyond 32 bits is refused
// with one message naming the operation and the coordinate, never wrapped.
TEST(LASpointTransform, RefusesCoordinatesBeyondTheStoredIntegers) {
  // The exact quantizer stores z from -50 + 0.25 * INT32_MIN = -536870962 to
  // -50 + 0.25 * INT32_MAX = 536870861.75. Every point starts at x = 1050,
  // y = 2050, z = 1. Offsets that are whole quarters shift the integers;
  // eighths take the real computation, whose halves round away from zero.
  LAScoordinateQuantizer tiny;  // z in hundred-thousandths
  // Only the z scale changes. Intensity 21474 becomes z 21474, which is 2147400000 units and still
  // fits; 30000 would need 3e9 units, past INT32_MAX.
  tiny.z_scale_factor = 1e-5;
  // An empty message means the point fits, and only then is Z compared.
  struct Case {
    std::string options;
    std::string message;  // empty when the point fits
    std::int32_t Z = 0;   // stored z when it fits
    const LAScoordinateQuantizer* quantizer = &test::exact_quantizer();
    std::uint16_t intensity = 0;
  };
  // -translate_z 536870860.75 makes z 536870861.75, and (z + 50) / 0.25 is exactly 2147483647.
  // -translate_z 536870861 gives 2147483648, one too many. -scale_z -536870962 lands exactly on
  // INT32_MIN. -rotate_xy 180 600000000 0 sends x 1050 to 2 × 6e8 - 1050 = 1199998950, past x's
  // upper limit near 536871911. Clamps can overflow too: -clamp_z_below 6e8 lifts z 1 to 6e8.
  // Options are quoted in their echoed form, such as 6e+08, and nan is refused like any overflow.
  const Case cases[] = {
      {"-translate_z 536870860.75", "", INT32_MAX},
      {"-translate_z 536870860.625", "", INT32_MAX},  // 2147483646.5 units round up to the top
      {"-translate_z -536870963", "", INT32_MIN},
      {"-scale_z 536870861.75", "", INT32_MAX},
      {"-scale_z -536870962", "", INT32_MIN},
      {"-copy_intensity_into_z", "", 2147400000, &tiny, 21474},
      {"-translate_z 536870861",
       "ERROR: '-translate_z 536870861' causes LAS integer overflow for z = 536870862 (scale factor 0.25, offset -50)\n"},
      {"-translate_z 536870860.875", "ERROR: '-translate_z 536870860.875' causes LAS integer overflow for z = "
                                     "536870861.875 (scale factor 0.25, offset -50)\n"},
      {"-translate_z -536870963.25", "ERROR: '-translate_z -536870963.25' causes LAS integer overflow for z = "
                                     "-536870962.25 (scale factor 0.25, offset -50)\n"},
      {"-translate_z -536870963.125", "ERROR: '-translate_z -536870963.125' causes LAS integer overflow for z = "
                                      "-536870962.125 (scale factor 0.25, offset -50)\n"},
      {"-translate_xyz 0 0 6e8",
       "ERROR: '-translate_xyz 0 0 6e+08' causes LAS integer overflow for z = 600000001 (scale factor 0.25, offset "
       "-50)\n"},
      {"-scale_z 1e9",
       "ERROR: '-scale_z 1e+09' causes LAS integer overflow for z = 1000000000 (scale factor 0.25, offset -50)\n"},
      {"-scale_z nan", "ERROR: '-scale_z nan' causes LAS integer overflow for z = nan (scale factor 0.25, offset -50)\n"},
      {"-scale_xyz 1 1e6 1",
       "ERROR: '-scale_xyz 1 1e+06 1' causes LAS integer overflow for y = 2050000000 (scale factor 0.25, offset "
       "2000)\n"},
      {"-translate_then_scale_x 0 1e6",
       "ERROR: '-translate_then_scale_x 0 1e+06' causes LAS integer overflow for x = 1050000000 (scale factor 0.25, "
       "offset 1000)\n"},
      {"-rotate_xy 180 600000000 0",
       "ERROR: '-rotate_xy 180 6e+08 0' causes LAS integer overflow for x = 1199998950 (scale factor 0.25, offset "
       "1000)\n"},
      {"-rotate_xz 180 1050 -600000000",
       "ERROR: '-rotate_xz 180 1050 -6e+08' causes LAS integer overflow for z = -1200000001 (scale factor 0.25, "
       "offset -50)\n"},
      {"-clamp_z_below 6e8",
       "ERROR: '-clamp_z_below 6e+08' causes LAS integer overflow for z = 600000000 (scale factor 0.25, offset -50)\n"},
      {"-clamp_z -7e8 -6e8", "ERROR: '-clamp_z -7e+08 -6e+08' causes LAS integer overflow for z = -600000000 (scale "
                             "factor 0.25, offset -50)\n"},
      {"-copy_intensity_into_z",
       "ERROR: '-copy_intensity_into_z' causes LAS integer overflow for z = 30000 (scale factor 1e-05, offset 0)\n", 0,
       &tiny, 30000},
      // The first operation that does not fit is named, although the
      // second would bring the wrapped integer back.
      {"-translate_z 6e8 -translate_z -6e8",
       "ERROR: '-translate_z 6e+08' causes LAS integer overflow for z = 600000001 (scale factor 0.25, offset -50)\n"},
  };
  // Each case gets a new transform and point. SCOPED_TRACE tags every failure with the options,
  // including failures raised inside parsed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    LASpointTransform transform;
    parsed(transform, c.options);
    LASpoint point;
    ASSERT_TRUE(point.init(c.quantizer, 0, 20));
    // Every point starts at x 1050, y 2050, z 1 in the case's own quantizer.
    point.X = c.quantizer->quantize_x(1050);
    point.Y = c.quantizer->quantize_y(2050);
    point.Z = c.quantizer->quantize_z(1);
    point.intensity = c.intensity;
    // Only apply's output is captured. Each expected refusal is exactly one line ending in a
    // newline.
    testing::internal::CaptureStderr();
    // apply returns false when an operation's result does not fit; the return value must agree
    // with whether a message was printed.
    const bool fits = transform.apply(point);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(fits, c.message.empty());
    if (fits) {
      EXPECT_EQ(point.Z, c.Z);
    }
  }

  // A refused point leaves nothing behind: the next point that fits passes
  // silently, and one that does not is refused again.
  LASpointTransform transform;
  // The same transform is applied to three points. z 1 and z -1 become 1e9 and -1e9 and are
  // refused, while z 0 stays 0 and fits.
  parsed(transform, "-scale_z 1e9");
  auto point = test::make_point();
  const std::int32_t starts[] = {point->quantizer->quantize_z(1), point->quantizer->quantize_z(0),
                                 point->quantizer->quantize_z(-1)};
  const bool expected[] = {false, true, false};
  // One capture spans all three points, so exactly two lines show that the fitting point printed
  // nothing.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; i++) {
    point->Z = starts[i];
    EXPECT_EQ(transform.apply(*point), expected[i]) << i;
  }
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(messages,
            "ERROR: '-scale_z 1e+09' causes LAS integer overflow for z = 1000000000 (scale factor 0.25, offset -50)\n"
            "ERROR: '-scale_z 1e+09' causes LAS integer overflow for z = -1000000000 (scale factor 0.25, offset "
            "-50)\n");
}

// The old classification byte is rebuilt as class + 32 synthetic + 64 keypoint + 128 withheld.
// Class 1 with the keypoint bit gives 65, and class 31 with all three bits gives 255. After a
// move, the legacy class and its three flags are cleared, as are the matching extended flag bits,
// while the extended overlap bit 0x8 stays.
TEST(LASpointTransform, MovesAncientClassificationBytesToTheExtendedField) {
  struct Case {
    int classification, synthetic, keypoint, withheld, extended_flags;
    int extended_after, classification_after, extended_flags_after;
  };
  const Case cases[] = {
      {1, 0, 1, 0, 0xF, 65, 0, 0x8},  // byte 65: class 1 with the keypoint bit; overlap stays
      {5, 0, 0, 0, 0x7, 0, 5, 0x7},   // no flag bit: nothing moves
      {31, 1, 1, 1, 0x0, 255, 0, 0x0},
  };
  for (const Case& c : cases) {
    LASpointTransform transform;
    parsed(transform, "-move_ancient_to_extended_classification");
    auto point = test::make_point();
    point->classification = c.classification;
    point->synthetic_flag = c.synthetic;
    point->keypoint_flag = c.keypoint;
    point->withheld_flag = c.withheld;
    point->extended_classification_flags = c.extended_flags;
    transform.apply(*point);
    EXPECT_EQ(point->extended_classification, c.extended_after);
    EXPECT_EQ(point->classification, c.classification_after);
    // The legacy flags are checked only when a byte moved; in the second case they were never set.
    if (c.extended_after) {
      EXPECT_EQ(point->synthetic_flag | point->keypoint_flag | point->withheld_flag, 0);
    }
    EXPECT_EQ(point->extended_classification_flags, c.extended_flags_after);
  }
}

// Merging stores point source × 4 + channel, so 5 and 2 give 22. Splitting reverses it: 22 / 4 = 5
// remainder 2.
TEST(LASpointTransform, PacksTheScannerChannelIntoThePointSourceAndBack) {
  LASpointTransform merge, split;
  parsed(merge, "-merge_scanner_channel_into_point_source");
  parsed(split, "-split_scanner_channel_from_point_source");
  auto point = test::make_point(6);
  point->point_source_ID = 5;
  point->extended_scanner_channel = 2;
  merge.apply(*point);
  EXPECT_EQ(point->point_source_ID, 22);
  // The channel is zeroed first, so a channel of 2 after the split can only come from the packed
  // point source.
  point->extended_scanner_channel = 0;
  split.apply(*point);
  EXPECT_EQ(point->point_source_ID, 5);
  EXPECT_EQ(point->extended_scanner_channel, 2);
  // 0xFFFF × 4 + 2 = 0x3FFFE, of which 16 bits, 0xFFFE, are kept.
  point->point_source_ID = 0xFFFF;  // kept in 16 bits
  merge.apply(*point);
  EXPECT_EQ(point->point_source_ID, 0xFFFE);

  // Extended points bin their extended scan angle (units of 0.006 degree).
  LASpointTransform bin;
  parsed(bin, "-bin_abs_scan_angle_into_point_source 2");
  // -5000 × 0.006 = -30 degrees; the absolute value 30 in bins of 2 gives 15. With scan_angle_rank
  // 0, a value taken from the legacy field would give 0 instead.
  point->extended_scan_angle = -5000;  // 30 degrees
  point->scan_angle_rank = 0;
  bin.apply(*point);
  EXPECT_EQ(point->point_source_ID, 15);
}

// Colour scaling truncates (7 × 0.5 = 3.5 gives 3) and clamps (20000 × 4 gives 65535, negatives
// give 0). Scaling down shifts right by 8 bits, so 0x1234 gives 0x12 and 0xFF gives 0. Scaling up
// shifts left and keeps 16 bits, so 0x1FF gives 0xFF00. White gives 65535 × 0.9999 = 65528.4, so
// it never reaches 65535.
TEST(LASpointTransform, Colours) {
  struct Case {
    std::string options;
    int before[5];  // red, green, blue, near infrared, intensity
    int after[5];
  };
  const Case cases[] = {
      {"-set_RGB 255 0 127", {1, 2, 3, 4, 5}, {255, 0, 127, 4, 5}},
      {"-scale_RGB 2 4 0.5", {100, 20000, 7, 9, 0}, {200, 65535, 3, 9, 0}},
      {"-scale_rgb -1 1 1", {100, 0, 0, 9, 0}, {0, 0, 0, 9, 0}},
      {"-scale_RGB_down", {0x1234, 0xFF, 0x100, 0x4567, 0}, {0x12, 0, 1, 0x4567, 0}},
      {"-scale_rgb_down", {0x1234, 0xFF, 0x100, 0x4567, 0}, {0x12, 0, 1, 0x4567, 0}},
      {"-scale_RGB_up", {0x12, 0x1FF, 1, 7, 0}, {0x1200, 0xFF00, 0x100, 7, 0}},
      {"-scale_rgb_up", {0x12, 0x1FF, 1, 7, 0}, {0x1200, 0xFF00, 0x100, 7, 0}},
      {"-switch_R_G", {1, 2, 3, 4, 5}, {2, 1, 3, 4, 5}},
      {"-switch_R_B", {1, 2, 3, 4, 5}, {3, 2, 1, 4, 5}},
      {"-switch_G_B", {1, 2, 3, 4, 5}, {1, 3, 2, 4, 5}},
      {"-copy_R_into_NIR", {1, 2, 3, 4, 5}, {1, 2, 3, 1, 5}},
      {"-copy_G_into_NIR", {1, 2, 3, 4, 5}, {1, 2, 3, 2, 5}},
      {"-copy_B_into_NIR", {1, 2, 3, 4, 5}, {1, 2, 3, 3, 5}},
      {"-copy_intensity_into_NIR", {1, 2, 3, 4, 5}, {1, 2, 3, 5, 5}},
      {"-copy_R_into_intensity", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 1}},
      {"-copy_G_into_intensity", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 2}},
      {"-copy_B_into_intensity", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 3}},
      {"-copy_NIR_into_intensity", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 4}},
      // 0.2989 x 1000 + 0.587 x 2000 + 0.114 x 3000 = 1814.9, rounded.
      {"-copy_RGB_into_intensity", {1000, 2000, 3000, 4, 5}, {1000, 2000, 3000, 4, 1815}},
      {"-copy_RGB_into_intensity", {65535, 65535, 65535, 0, 5}, {65535, 65535, 65535, 0, 65528}},
  };
  for (const Case& c : cases) {
    LASpointTransform transform;
    parsed(transform, c.options);
    auto point = test::make_point(8);
    // rgb[3] holds near infrared, matching the order of the case arrays.
    for (int i = 0; i < 4; i++) point->rgb[i] = c.before[i];
    point->intensity = c.before[4];
    transform.apply(*point);
    const int after[5] = {point->rgb[0], point->rgb[1], point->rgb[2], point->rgb[3], point->intensity};
    EXPECT_EQ(std::vector<int>(after, after + 5), std::vector<int>(c.after, c.after + 5)) << c.options;
  }
}

// Class 9 is matched against the legacy field only, so an extended 9 is not coloured. Class 40 is
// matched against the extended field.
TEST(LASpointTransform, ColoursOfOneClassLegacyOrExtended) {
  struct Case {
    std::string options;
    int classification, extended;
    bool coloured;
  };
  const Case cases[] = {
      {"-set_RGB_of_class 9 0 0 255", 9, 0, true},
      {"-set_RGB_of_class 9 0 0 255", 8, 9, false},
      {"-set_RGB_of_class 40 0 0 255", 8, 40, true},
      {"-set_RGB_of_class 40 0 0 255", 8, 41, false},
  };
  for (const Case& c : cases) {
    LASpointTransform transform;
    parsed(transform, c.options);
    auto point = test::make_point();
    point->classification = c.classification;
    point->extended_classification = c.extended;
    // All channels start at 7, so an untouched point cannot be mistaken for the colour 0 0 255.
    point->rgb[0] = point->rgb[1] = point->rgb[2] = 7;
    transform.apply(*point);
    EXPECT_EQ(point->rgb[2], c.coloured ? 255 : 7) << c.options << " on " << c.classification << "/" << c.extended;
    EXPECT_EQ(point->rgb[0], c.coloured ? 0 : 7) << c.options;
  }
}

// The wave packet holds a float location at byte 13 and three direction floats at byte 17. The
// flip negates the direction and leaves the location alone.
TEST(LASpointTransform, FlipsTheWaveformDirection) {
  LASpointTransform transform;
  parsed(transform, "-flip_waveform_direction");
  auto point = test::make_point(4);
  const float location = 12.5f, direction[3] = {0.25f, -0.5f, 0.0f};
  // memcpy moves the floats in and out of the byte array without an unaligned float access.
  std::memcpy(point->wave_packet + 13, &location, 4);
  std::memcpy(point->wave_packet + 17, direction, 12);
  transform.apply(*point);
  float flipped[3], location_after;
  std::memcpy(flipped, point->wave_packet + 17, 12);
  std::memcpy(&location_after, point->wave_packet + 13, 4);
  EXPECT_EQ(flipped[0], -0.25f);
  EXPECT_EQ(flipped[1], 0.5f);
  // Negating 0.0 gives -0.0, which compares equal to 0, so only the sign bit shows the flip.
  EXPECT_TRUE(std::signbit(flipped[2]));
  EXPECT_EQ(location_after, 12.5f);
}

// The I16 attribute with scale 0.1 reads 125 as 12.5. The F32 attribute's scale of 0 is not marked
// valid, so 3.25 reads unscaled. Intensity drops the fraction (12.5 gives 12), turns negatives
// into 0 and caps large values at 65535. User data gives 254 for 254.9 and 255 for 300. Indexes 5
// and -1 name no attribute, and their cases write 0.
TEST(LASpointTransform, CopiesAttributeValuesIntoFittedFields) {
  LASextraAttributeSet attributes;
  LASextraAttribute scaled(4, "tenths", "");  // I16 x 0.1
  scaled.set_scale(0.1);
  attributes.add_attribute(scaled);
  LASextraAttribute plain(9, "plain", "");  // F32, stored scale 0 but not marked valid
  plain.scale[0] = 0.0;
  attributes.add_attribute(plain);

  struct Case {
    std::string options;
    std::int16_t tenths;
    float plain;
    const Field& out;
    double expected;
  };
  const Case cases[] = {
      {"-copy_attribute_into_z 0", 125, 0, fields::z, 12.5},
      {"-copy_attribute_into_z 1", 0, 3.25f, fields::z, 3.25},
      {"-copy_attribute_into_z 5", 125, 3.25f, fields::z, 0},  // no such attribute
      {"-copy_attribute_into_intensity 0", 125, 0, fields::intensity, 12},
      {"-copy_attribute_into_intensity 0", -125, 0, fields::intensity, 0},
      {"-copy_attribute_into_intensity 1", 0, 1e9f, fields::intensity, 65535},
      {"-copy_attribute_into_user_data 1", 0, 254.9f, fields::user_data, 254},
      {"-copy_attribute_into_user_data 1", 0, 300.0f, fields::user_data, 255},
      {"-copy_attribute_into_user_data -1", 0, 300.0f, fields::user_data, 0},
  };
  for (const Case& c : cases) {
    LASpointTransform transform;
    parsed(transform, c.options);
    LASpoint point;
    // Point type 1's 28 bytes plus 6 extra bytes: 2 for the I16 attribute and 4 for the F32, in
    // the order they were added.
    ASSERT_TRUE(point.init(&test::exact_quantizer(), 1, 28 + 6, &attributes));
    // Both targets start at 77, so a written 0 or a truncated value is visible.
    point.intensity = 77;
    point.user_data = 77;
    // tenths fills extra bytes 0 and 1, and plain fills bytes 2 to 5.
    std::memcpy(point.extra_bytes, &c.tenths, 2);
    std::memcpy(point.extra_bytes + 2, &c.plain, 4);
    transform.apply(point);
    EXPECT_EQ(c.out.get(point), c.expected) << c.options;
  }
  // A point without extra bytes reads 0 for every attribute.
  LASpointTransform transform;
  parsed(transform, "-copy_attribute_into_user_data 0");
  auto point = test::make_point();
  point->user_data = 9;
  // An attribute set is attached, but the point carries no extra bytes.
  point->attribute_set = &attributes;
  transform.apply(*point);
  EXPECT_EQ(point->user_data, 0);
}

TEST(LASpointTransform, RandomTranslationRepeatsAfterReset) {
  LASpointTransform transform;
  // Offsets are drawn from -2 to 2 inclusive for each axis, and each fresh point starts at X = Y =
  // 0, so the stored values are the offsets themselves.
  parsed(transform, "-translate_raw_xy_at_random 2 2");
  std::vector<std::pair<int, int>> offsets;
  for (int i = 0; i < 100; i++) {
    auto point = test::make_point();
    transform.apply(*point);
    EXPECT_GE(point->X, -2);
    EXPECT_LE(point->X, 2);
    EXPECT_GE(point->Y, -2);
    EXPECT_LE(point->Y, 2);
    offsets.emplace_back(point->X, point->Y);
  }
  // The first draw from state 0 is 38: (38 / 8) mod 5 - 2 and (38 / 64) mod 5 - 2.
  EXPECT_EQ(offsets[0], std::make_pair(2, -2));
  // reset returns the random state to its start, so the second pass must repeat all 100 pairs in
  // order.
  transform.reset();
  for (int i = 0; i < 100; i++) {
    auto point = test::make_point();
    transform.apply(*point);
    ASSERT_EQ(std::make_pair(point->X, point->Y), offsets[i]) << i;
  }
}

// Both parsers read one argument list. The filter takes -keep_class 2, the transform takes
// -filtered_transform and -set_user_data 9, and nothing is left over. The transform only records
// that it is filtered until attach_filter hands the filter over.
TEST(LASpointTransform, FilteredTransformChangesOnlyThePointsItsFilterKeeps) {
  Arguments arguments("-filtered_transform -keep_class 2 -set_user_data 9");
  auto filter = std::make_unique<LASpointFilter>();
  LASpointTransform transform;
  ASSERT_TRUE(filter->parse(arguments.argc(), arguments.argv()));
  ASSERT_TRUE(transform.parse(arguments.argc(), arguments.argv()));
  EXPECT_EQ(arguments.left(), "");
  EXPECT_TRUE(transform.is_filtered());
  transform.attach_filter(std::move(filter));  // the owner hands its filter over

  for (int classification : {1, 2, 3}) {
    auto point = test::make_point();
    point->classification = classification;
    transform.apply(*point);
    EXPECT_EQ(point->user_data, classification == 2 ? 9 : 0) << classification;
  }
  // Classes 1 and 3 are counted as dropped by the filter and keep user data 0.
  EXPECT_EQ(transform.attached_filter()->drop_count(0), 2u);
  const std::string echo = transform.echo();
  // The echo lists the filter options first, then -filtered_transform, then the operations.
  EXPECT_EQ(echo, "-keep_class 2 -filtered_transform -set_user_data 9 ");

  // The echo rebuilds both: the filter options go to a filter, the rest to the transform.
  LASpointFilter filter_again;
  LASpointTransform again;
  // Both parse the same echo text, and each picks out only its own options.
  ASSERT_TRUE(filter_again.parse_text(echo.c_str()));
  ASSERT_TRUE(again.parse_text(echo.c_str()));
  EXPECT_TRUE(again.is_filtered());
  EXPECT_EQ(filter_again.echo(), "-keep_class 2 ");
  EXPECT_EQ(again.echo(), "-set_user_data 9 ");

  // clear drops the operations and the filter but keeps the filtered flag. Only
  // attach_filter(nullptr) clears that flag.
  transform.clear();
  EXPECT_EQ(transform.operation_count(), 0u);
  EXPECT_EQ(transform.attached_filter(), nullptr);
  EXPECT_TRUE(transform.is_filtered());
  transform.attach_filter(nullptr);
  EXPECT_FALSE(transform.is_filtered());
}

// -thin_with_grid 10 keeps the first point in each grid cell. Two points made alike share a cell,
// so only the first is changed. reset restarts the attached filter, so the next pass again changes
// its first point.
TEST(LASpointTransform, ResetRestartsTheAttachedFilter) {
  LASpointTransform transform;
  parsed(transform, "-set_user_data 9");
  auto selection = std::make_unique<LASpointFilter>();
  ASSERT_TRUE(selection->parse_text("-thin_with_grid 10"));
  transform.attach_filter(std::move(selection));
  for (int pass = 0; pass < 2; pass++) {
    auto first = test::make_point(), second = test::make_point();
    transform.apply(*first);
    transform.apply(*second);
    EXPECT_EQ(first->user_data, 9) << pass;   // the first point of its cell is changed
    EXPECT_EQ(second->user_data, 0) << pass;  // a later one is not
    transform.reset();
  }
}

// update_point_source keeps a single -set_point_source at the front: 12 and then 13 replace 7
// there, while parsed options stay where they are. Operations run in order, so the last parsed
// -set_point_source 4 decides the value.
TEST(LASpointTransform, UpdatePointSourceKeepsOneOperationInItsPlace) {
  LASpointTransform transform;
  transform.update_point_source(7);
  EXPECT_EQ(transform.echo(), "-set_point_source 7 ");
  parsed(transform, "-set_user_data 1 -set_point_source 3 -scale_z 2 -set_point_source 4");
  transform.update_point_source(12);
  transform.update_point_source(13);
  EXPECT_EQ(transform.echo(),
            "-set_point_source 13 -set_user_data 1 -set_point_source 3 -scale_z 2 -set_point_source 4 ");
  auto point = test::make_point();
  transform.apply(*point);
  EXPECT_EQ(point->point_source_ID, 4);
}

// The usage offers -switch_B_G; it is the swap of -switch_G_B and is written
// back under that name.
TEST(LASpointTransform, SwitchBlueGreenIsTheNameTheUsageOffers) {
  LASpointTransform transform;
  parsed(transform, "-switch_B_G");
  // The alias is parsed, but the echo writes the G_B name, which has the same effect.
  EXPECT_EQ(transform.echo(), "-switch_G_B ");
  auto point = test::make_point();
  point->rgb[0] = 1;
  point->rgb[1] = 2;
  point->rgb[2] = 3;
  transform.apply(*point);
  EXPECT_EQ(point->rgb[1], 3);
  EXPECT_EQ(point->rgb[2], 2);
}

// err is the full expected stderr text, and left is what parse leaves unconsumed.
struct ParseCase {
  std::string options;
  bool result;
  std::string err;
  std::string left;
};

TEST(LASpointTransform, ParseMessagesAndLeftArguments) {
  // The first case returns true and leaves everything, including -switch_B_R and -translate_foo,
  // because names the transform does not know are left for other parsers. A missing or non-numeric
  // argument prints one line and returns false. -set_RGB_of_class also rejects a class outside 0
  // to 255.
  const ParseCase cases[] = {
      {"-i in.las -switch_B_R -translate_foo -keep_class 2", true, "",
       "-i in.las -switch_B_R -translate_foo -keep_class 2"},
      // Arguments are taken by count, whatever they look like.
      {"-translate_x -scale_z 2", false, "ERROR: '-translate_x' needs a number but got '-scale_z'\n",
       "-translate_x -scale_z 2"},
      {"-translate_x 1.5x", false, "ERROR: '-translate_x' needs a number but got '1.5x'\n", "-translate_x 1.5x"},
      {"-translate_x", false, "ERROR: '-translate_x' needs 1 argument: offset\n", "-translate_x"},
      {"-translate_gps_time", false, "ERROR: '-translate_gps_time' needs 1 argument: offset\n", ""},
      {"-translate_xyz 1 2", false, "ERROR: '-translate_xyz' needs 3 arguments: offset_x offset_y offset_z\n", ""},
      {"-translate_then_scale_intensity 1", false,
       "ERROR: '-translate_then_scale_intensity' needs 2 arguments: offset scale\n", ""},
      {"-translate_raw_z", false, "ERROR: '-translate_raw_z' needs 1 argument: raw_offset\n", ""},
      {"-translate_raw_xyz 1", false,
       "ERROR: '-translate_raw_xyz' needs 3 arguments: raw_offset_x raw_offset_y raw_offset_z\n", ""},
      {"-translate_raw_xy_at_random 1", false,
       "ERROR: '-translate_raw_xy_at_random' needs 2 arguments: max_raw_offset_x max_raw_offset_y\n", ""},
      {"-rotate_xz 1 2", false, "ERROR: '-rotate_xz' needs 3 arguments: angle, x, y\n", ""},
      {"-clamp_raw_z 1", false, "ERROR: '-clamp_raw_z' needs 2 arguments: below above\n", ""},
      {"-clamp_intensity_below", false, "ERROR: '-clamp_intensity_below' needs 1 argument: below\n", ""},
      {"-clamp_z_above", false, "ERROR: '-clamp_z_above' needs 1 argument: above\n", ""},
      {"-copy_attribute_into_user_data", false,
       "ERROR: '-copy_attribute_into_user_data' needs 1 argument: index of attribute\n", ""},
      {"-set_classification", false, "ERROR: '-set_classification' needs 1 argument: classification\n", ""},
      {"-set_classificationX", false, "ERROR: '-set_classificationX' needs 1 argument: classification\n", ""},
      {"-set_intensity", false, "ERROR: '-set_intensity' needs 1 argument: value\n", ""},
      {"-set_gps_time", false, "ERROR: '-set_gps_time' needs 1 argument: value\n", ""},
      {"-set_keypoint_flag", false, "ERROR: '-set_keypoint_flag' need 1 argument: value\n", ""},
      {"-set_extended_scanner_channel", false, "ERROR: '-set_extended_scanner_channel' need 1 argument: value\n",
       ""},
      {"-set_user_data", false, "ERROR: '-set_user_data' need 1 argument: value\n", ""},
      {"-set_point_source_of_file", false, "ERROR: '-set_point_source_of_file' need 1 argument: psid\n", ""},
      {"-set_return_number", false, "ERROR: '-set_return_number' needs 1 argument: return_number\n", ""},
      {"-set_extended_return_number", false,
       "ERROR: '-set_extended_return_number' needs 1 argument: extended_return_number\n", ""},
      {"-set_number_of_returns", false, "ERROR: '-set_number_of_returns' needs 1 argument: number_of_returns\n", ""},
      {"-set_extended_number_of_returns", false,
       "ERROR: '-set_extended_number_of_returns' needs 1 argument: extended_number_of_returns\n", ""},
      {"-set_RGB 1 2", false, "ERROR: '-set_RGB' needs 3 arguments: R G B\n", ""},
      {"-set_RGB_of_class 1 2 3", false, "ERROR: '-set_RGB_of_class' needs 4 arguments: class R G B\n", ""},
      {"-set_RGB_of_class 300 0 0 255", false,
       "ERROR: '-set_RGB_of_class' needs class between 0 and 255 but got 300\n", ""},
      {"-set_RGB_of_class -1 0 0 255", false,
       "ERROR: '-set_RGB_of_class' needs class between 0 and 255 but got -1\n", ""},
      {"-change_point_source_from_to 1", false,
       "ERROR: '-change_point_source_from_to' needs 2 arguments: from_value to_value\n", ""},
      {"-change_return_number_from_to 1", false,
       "ERROR: '-change_return_number_from_to' needs 2 arguments: from_return_number to_return_number\n", ""},
      {"-change_number_of_returns_from_to", false,
       "ERROR: '-change_number_of_returns_from_to' needs 2 arguments: from_number_of_returns to_number_of_returns\n",
       ""},
      {"-classify_z_above_as 1", false, "ERROR: '-classify_z_above_as' needs 2 arguments: z_value classification_code\n",
       ""},
      {"-classify_z_between_as 1 2", false,
       "ERROR: '-classify_z_between_as' needs 3 arguments: z_min z_max classification_code\n", ""},
      {"-classify_intensity_below_as 1", false,
       "ERROR: '-classify_intensity_below_as' needs 2 arguments: intensity_value classification_code\n", ""},
      {"-classify_intensity_between_as 1 2", false,
       "ERROR: '-classify_intensity_between_as' needs 3 arguments: min_intensity_value max_intensity_value "
       "classification_code\n",
       ""},
      {"-scale_user_data", false, "ERROR: '-scale_user_data' needs 1 argument: scale\n", ""},
      {"-scale_xyz 1 2", false, "ERROR: '-scale_xyz' needs 3 arguments: scale_x scale_y scale_z\n", ""},
      {"-scale_rgb 1 2", false, "ERROR: '-scale_rgb' needs 3 arguments: scale_R scale_G scale_B\n", ""},
      {"-bin_abs_scan_angle_into_point_source", false,
       "ERROR: '-bin_abs_scan_angle_into_point_source' needs 1 argument: bin_size\n", ""},
      {"-week_to_adjusted", false, "ERROR: '-week_to_adjusted' needs 1 argument: week\n", ""},
  };
  for (const ParseCase& c : cases) {
    Arguments arguments(c.options);
    LASpointTransform transform;
    testing::internal::CaptureStderr();
    const bool result = transform.parse(arguments.argc(), arguments.argv());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.options;
    EXPECT_EQ(result, c.result) << c.options;
    // After a failed parse, what remains is checked only where a case names it. The option itself
    // may or may not remain: -translate_x does, -translate_gps_time does not.
    if (c.result || !c.left.empty()) {
      EXPECT_EQ(arguments.left(), c.left) << c.options;
    }
  }
  // Operations made before a failing option stay.
  Arguments arguments("-scale_z 2 -set_RGB 1");
  LASpointTransform transform;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(transform.parse(arguments.argc(), arguments.argv()));
  // The error text was checked above, so this capture only keeps it out of the test log.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(transform.echo(), "-scale_z 2 ");
}

// -help prints the usage to stderr, returns true and stops. -scale_z 2 is consumed, while -help
// and everything after it stay unparsed.
TEST(LASpointTransform, HelpPrintsTheUsageAndStopsParsing) {
  Arguments arguments("-scale_z 2 -help -set_user_data 3");
  LASpointTransform transform;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(transform.parse(arguments.argc(), arguments.argv()));
  const std::string usage = testing::internal::GetCapturedStderr();
  // rfind with position 0 finds the text only at the start, so this is a prefix test.
  EXPECT_EQ(usage.rfind("Transform coordinates.\n  -translate_x -2.5\n", 0), 0u);
  EXPECT_NE(usage.find("  -classify_intensity_below_as 30 11 \n"), std::string::npos);
  // 27 is the length of the last usage line, newline included.
  EXPECT_EQ(usage.substr(usage.size() - 27), "  -copy_intensity_into_NIR\n");
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 88);
  EXPECT_EQ(arguments.left(), "-help -set_user_data 3");
}

struct EchoCase {
  std::string options;
  std::string echo;
};

TEST(LASpointTransform, EchoParsesIntoATransformThatEchoesAndChangesTheSame) {
  // Echo writes canonical names and values. Intensity 70000 becomes 65535, -4 becomes 0 and class
  // 300 becomes 255. Aliases are renamed: -set_classification_to, -scale_rgb,
  // -set_extended_overlap_flag 2 and -set_extended_scanner_channel 7 come back as
  // -set_classification, -scale_RGB, -set_overlap_flag 1 and -set_scanner_channel 3. Rotation and
  // z-class values are written in the short form, such as 15 and 4.1e+06.
  const EchoCase cases[] = {
      {"-translate_x -2.5", "-translate_x -2.5 "},
      {"-translate_y 4834500.25", "-translate_y 4834500.25 "},  // digits beyond "%g" are kept
      {"-translate_z 0.1", "-translate_z 0.1 "},
      {"-translate_xyz 0.5 0.5 0", "-translate_xyz 0.5 0.5 0 "},
      {"-translate_then_scale_x 1 2", "-translate_then_scale_x 1 2 "},
      {"-translate_then_scale_y -0.5 1.001", "-translate_then_scale_y -0.5 1.001 "},
      {"-translate_then_scale_z 1 2", "-translate_then_scale_z 1 2 "},
      {"-scale_x 0.3048", "-scale_x 0.3048 "},
      {"-scale_y 2", "-scale_y 2 "},
      {"-scale_z 0.3048", "-scale_z 0.3048 "},
      {"-scale_xyz 1 2 3", "-scale_xyz 1 2 3 "},
      {"-rotate_xy 15.0 620000 4100000", "-rotate_xy 15 620000 4.1e+06 "},
      {"-rotate_xz 15.0 1.5 -2", "-rotate_xz 15 1.5 -2 "},
      {"-clamp_z 70.5 72.5", "-clamp_z 70.5 72.5 "},
      {"-clamp_z_below 70.5", "-clamp_z_below 70.5 "},
      {"-clamp_z_above 72.5", "-clamp_z_above 72.5 "},
      {"-copy_attribute_into_z 0", "-copy_attribute_into_z 0 "},
      {"-copy_intensity_into_z", "-copy_intensity_into_z "},
      {"-switch_x_y", "-switch_x_y "},
      {"-switch_x_z", "-switch_x_z "},
      {"-switch_y_z", "-switch_y_z "},
      {"-translate_raw_x -7", "-translate_raw_x -7 "},
      {"-translate_raw_y 7", "-translate_raw_y 7 "},
      {"-translate_raw_z 20", "-translate_raw_z 20 "},
      {"-translate_raw_xyz 1 1 0", "-translate_raw_xyz 1 1 0 "},
      {"-translate_raw_xy_at_random 2 2", "-translate_raw_xy_at_random 2 2 "},
      {"-clamp_raw_z 500 800", "-clamp_raw_z 500 800 "},
      {"-set_intensity 70000", "-set_intensity 65535 "},
      {"-scale_intensity 2.5", "-scale_intensity 2.5 "},
      {"-translate_intensity 50", "-translate_intensity 50 "},
      {"-translate_then_scale_intensity 0.5 3.1", "-translate_then_scale_intensity 0.5 3.1 "},
      {"-clamp_intensity 0 255", "-clamp_intensity 0 255 "},
      {"-clamp_intensity_below -4", "-clamp_intensity_below 0 "},
      {"-clamp_intensity_above 255", "-clamp_intensity_above 255 "},
      {"-copy_RGB_into_intensity", "-copy_RGB_into_intensity "},
      {"-copy_R_into_intensity", "-copy_R_into_intensity "},
      {"-copy_G_into_intensity", "-copy_G_into_intensity "},
      {"-copy_B_into_intensity", "-copy_B_into_intensity "},
      {"-copy_NIR_into_intensity", "-copy_NIR_into_intensity "},
      {"-copy_attribute_into_intensity 0", "-copy_attribute_into_intensity 0 "},
      // "%g" would give 1.94444, which turns 45 into 87 instead of 88.
      {"-scale_scan_angle 1.944445", "-scale_scan_angle 1.944445 "},
      {"-translate_scan_angle -5", "-translate_scan_angle -5 "},
      {"-translate_then_scale_scan_angle -0.5 2.1", "-translate_then_scale_scan_angle -0.5 2.1 "},
      {"-repair_zero_returns", "-repair_zero_returns "},
      {"-set_return_number 1", "-set_return_number 1 "},
      {"-set_extended_return_number 10", "-set_extended_return_number 10 "},
      {"-change_return_number_from_to 2 1", "-change_return_number_from_to 2 1 "},
      {"-set_number_of_returns 15", "-set_number_of_returns 15 "},
      {"-set_extended_number_of_returns 15", "-set_extended_number_of_returns 15 "},
      {"-change_number_of_returns_from_to 0 2", "-change_number_of_returns_from_to 0 2 "},
      {"-set_classification 300", "-set_classification 255 "},
      {"-set_classification_to 2", "-set_classification 2 "},
      {"-set_extended_classification 0", "-set_extended_classification 0 "},
      {"-change_classification_from_to 2 40", "-change_classification_from_to 2 40 "},
      {"-change_extended_classification_from_to 6 46", "-change_extended_classification_from_to 6 46 "},
      {"-classify_z_below_as -5.0 7", "-classify_z_below_as -5 7 "},
      {"-classify_z_above_as 70.0 7", "-classify_z_above_as 70 7 "},
      {"-classify_z_between_as 2.0 5.0 4", "-classify_z_between_as 2 5 4 "},
      {"-classify_intensity_above_as 200 9", "-classify_intensity_above_as 200 9 "},
      {"-classify_intensity_below_as 30 11", "-classify_intensity_below_as 30 11 "},
      {"-classify_intensity_between_as 500 900 15", "-classify_intensity_between_as 500 900 15 "},
      {"-move_ancient_to_extended_classification", "-move_ancient_to_extended_classification "},
      {"-set_withheld_flag 0", "-set_withheld_flag 0 "},
      {"-set_synthetic_flag 5", "-set_synthetic_flag 1 "},
      {"-set_keypoint_flag 1", "-set_keypoint_flag 1 "},
      {"-set_overlap_flag 1", "-set_overlap_flag 1 "},
      {"-set_extended_overlap_flag 2", "-set_overlap_flag 1 "},
      {"-set_scanner_channel 2", "-set_scanner_channel 2 "},
      {"-set_extended_scanner_channel 7", "-set_scanner_channel 3 "},
      {"-copy_user_data_into_scanner_channel", "-copy_user_data_into_scanner_channel "},
      {"-set_user_data 0", "-set_user_data 0 "},
      {"-scale_user_data 1.5", "-scale_user_data 1.5 "},
      {"-change_user_data_from_to 23 26", "-change_user_data_from_to 23 26 "},
      {"-copy_attribute_into_user_data 1", "-copy_attribute_into_user_data 1 "},
      {"-copy_classification_into_user_data", "-copy_classification_into_user_data "},
      {"-set_point_source 500", "-set_point_source 500 "},
      {"-change_point_source_from_to 1023 1024", "-change_point_source_from_to 1023 1024 "},
      {"-copy_user_data_into_point_source", "-copy_user_data_into_point_source "},
      {"-copy_scanner_channel_into_point_source", "-copy_scanner_channel_into_point_source "},
      {"-merge_scanner_channel_into_point_source", "-merge_scanner_channel_into_point_source "},
      {"-split_scanner_channel_from_point_source", "-split_scanner_channel_from_point_source "},
      {"-bin_Z_into_point_source 200", "-bin_Z_into_point_source 200 "},
      {"-bin_abs_scan_angle_into_point_source 2", "-bin_abs_scan_angle_into_point_source 2 "},
      {"-set_gps_time 113556962.005715", "-set_gps_time 113556962.005715 "},
      {"-translate_gps_time 40.50", "-translate_gps_time 40.5 "},
      {"-adjusted_to_week", "-adjusted_to_week "},
      {"-week_to_adjusted 1671", "-week_to_adjusted 1671 "},
      {"-set_RGB 255 0 127", "-set_RGB 255 0 127 "},
      {"-set_RGB_of_class 9 0 0 255", "-set_RGB_of_class 9 0 0 255 "},
      {"-scale_RGB 2 4 2", "-scale_RGB 2 4 2 "},
      {"-scale_rgb 0.5 1 2", "-scale_RGB 0.5 1 2 "},
      {"-scale_RGB_down", "-scale_RGB_down "},
      {"-scale_rgb_down", "-scale_RGB_down "},
      {"-scale_RGB_up", "-scale_RGB_up "},
      {"-scale_rgb_up", "-scale_RGB_up "},
      {"-switch_R_G", "-switch_R_G "},
      {"-switch_R_B", "-switch_R_B "},
      {"-switch_G_B", "-switch_G_B "},
      {"-copy_R_into_NIR", "-copy_R_into_NIR "},
      {"-copy_G_into_NIR", "-copy_G_into_NIR "},
      {"-copy_B_into_NIR", "-copy_B_into_NIR "},
      {"-copy_intensity_into_NIR", "-copy_intensity_into_NIR "},
      {"-flip_waveform_direction", "-flip_waveform_direction "},
      {"-scale_z 2 -translate_raw_xy_at_random 3 1 -set_classification 40",
       "-scale_z 2 -translate_raw_xy_at_random 3 1 -set_classification 40 "},
  };
  // A mix of legacy and extended points, so each operation is also tried on fields it does not
  // target.
  const auto originals = test::assorted_points();
  for (const EchoCase& c : cases) {
    LASpointTransform first;
    parsed(first, c.options);
    const std::string echo = first.echo();
    EXPECT_EQ(echo, c.echo) << c.options;
    LASpointTransform second;
    // Parsing the echo must give a transform whose own echo is identical.
    ASSERT_TRUE(second.parse_text(echo.c_str())) << echo;
    EXPECT_EQ(second.echo(), echo) << c.options;
    for (const auto& original : originals) {
      // Extended points get point type 8 and the others type 3; the original is then assigned over
      // each point.
      auto a = test::make_point(original->extended_form ? 8 : 3);
      auto b = test::make_point(original->extended_form ? 8 : 3);
      *a = *original;
      *b = *original;
      // Both transforms start from their initial state and see the same points in the same order.
      // Identical bytes, including after random translation, show the echo keeps every detail that
      // changes a point.
      first.apply(*a);
      second.apply(*b);
      ASSERT_EQ(test::point_bytes(*a), test::point_bytes(*b)) << c.options;
    }
  }
}

}  // namespace
}  // namespace tinrise
