#!/usr/bin/env bash
# Builds the tool in Release, generates an example survey (hilly terrain with
# buildings and trees, about 3 million points in flight-line order, ground
# classified), computes every point's height above the ground TIN and prints
# how many points of each class fall into each height band. Where libpng is
# installed it also draws the result as build/demo/survey_heights.png (the
# picture in the README is this file).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=(tinrise tinrise_example)
if cmake --build build/release --target help | grep -q '^tinrise_picture:'; then targets+=(tinrise_picture); fi
cmake --build build/release --target "${targets[@]}"
bin=build/release/src/tool
mkdir -p build/demo
"$bin/example/tinrise_example" generate build/demo/survey.las 3000000
"$bin/tinrise" -i build/demo/survey.las -o build/demo/survey_heights.las -v
"$bin/example/tinrise_example" summarize build/demo/survey_heights.las
if [ -x "$bin/../picture/tinrise_picture" ]; then
  "$bin/../picture/tinrise_picture" build/demo/survey_heights.las build/demo/survey_heights.png -size 768
  echo "picture of the heights: build/demo/survey_heights.png"
else
  echo "no picture: tinrise_picture needs libpng (scripts/setup.sh installs it)"
fi
