#!/usr/bin/env bash
# Installs what the build and the tests need besides a compiler, CMake, Ninja
# and GoogleTest: the decompressors the text reader starts for archived input,
# the projection database (proj-data) with sqlite3, from which the build
# generates the EPSG tables; libpng for the picture program; the option
# window's toolkit (FLTK 1.3 with its OpenGL window) and, for its test, a
# virtual X display, a click-and-type scripter and a screenshot tool; Slurm
# with munge, for the test that runs tiles on a one-node cluster (installing
# them starts no service); clang-14 with its sanitizer and libFuzzer runtimes
# and the LLVM tools (llvm-profdata, llvm-cov), for the fuzz targets; for the
# test that installs the tool and builds its Debian package, dpkg-dev (whose
# dpkg-shlibdeps computes the package's dependencies), file (with which CPack
# finds the programs to give it), man-db and groff-base (to render the manual
# page). Packages that are already installed are left as they are.
set -euo pipefail
packages=(gzip unzip p7zip-full proj-data sqlite3 libpng-dev libfltk1.3-dev libgl-dev xvfb xdotool imagemagick
          slurm-wlm munge clang-14 libclang-rt-14-dev libfuzzer-14-dev llvm-14 dpkg-dev file man-db groff-base)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get install -y "${missing[@]}" || { apt-get update && apt-get install -y "${missing[@]}"; }
  else
    sudo apt-get install -y "${missing[@]}" || { sudo apt-get update && sudo apt-get install -y "${missing[@]}"; }
  fi
fi
