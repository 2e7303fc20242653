#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and runs what was installed
# from another folder, as a user would: heights of a real sample (the same
# bytes as the built tool writes), an EPSG code that only the installed
# tables know, the help, the cluster script's default tool, the option
# window and its README; renders the manual page; builds the Debian package
# and reads its dependencies and contents. Exits 77 (skipped) where the tools
# it needs are missing (scripts/setup.sh installs them).
#
#   install_test.sh BUILD_DIR BUILT_TINRISE SAMPLE PICTURE_BUILT TABLES_FOLDER
#
# PICTURE_BUILT is 1 when tinrise_picture was built; TABLES_FOLDER is the
# build's EPSG tables folder, empty when they were not generated.
set -uo pipefail
build=$1 built=$2 sample=$3 picture=$4 tables=$5

for program in man groff dpkg-deb dpkg-shlibdeps file cpack; do
  command -v "$program" >/dev/null || { echo "SKIPPED: $program is not installed (scripts/setup.sh installs it)"; exit 77; }
done

# /proc/self/exe names the executable by its real path: so must the messages
# this test expects.
tmp=$(realpath "$(mktemp -d /tmp/tinrise_install_XXXXXX)")
server=-1 window=-1
cleanup() {
  [ "$window" -gt 0 ] && kill "$window" 2>/dev/null && wait "$window" 2>/dev/null
  [ "$server" -gt 0 ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}
prefix=$tmp/prefix run=$tmp/run
mkdir -p "$run"

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "cmake --install"; }

# Exactly the installed layout: the programs, the tables, the manual page and
# the README, and nothing of the tests, examples or benchmarks.
expected=(bin/tinrise bin/tinrise-slurm share/doc/tinrise/README.md share/man/man1/tinrise.1)
[ "$picture" = 1 ] && expected+=(bin/tinrise_picture)
[ -n "$tables" ] && expected+=(share/tinrise/geo/gcs.csv share/tinrise/geo/pcs.csv)
want=$(printf '%s\n' "${expected[@]}" | sort)
got=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$got" = "$want" ] || fail "installed files differ from the layout:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
for program in "${expected[@]}"; do
  case "$program" in bin/*) [ -x "$prefix/$program" ] || fail "$program is not executable" ;; esac
done

# Runs one command in the run folder; status, stdout and stderr in files.
in_run() {
  (cd "$run" && "$@" >"$tmp/out" 2>"$tmp/err")
  status=$?
}
cp "$sample" "$run/sample.las"

# Heights: the installed tool writes the bytes of the built one.
in_run "$prefix/bin/tinrise" -i sample.las -o installed.las -quiet
[ "$status" -eq 0 ] || fail "heights: status $status: $(cat "$tmp/err")"
[ -s "$run/installed.las" ] || fail "heights: no output"
(cd "$run" && "$built" -i sample.las -o built.las -quiet 2>/dev/null) || fail "the built tool failed on the sample"
cmp -s "$run/installed.las" "$run/built.las" || fail "heights: the installed tool's output differs from the built tool's"

# An EPSG code that needs pcs.csv, found in share/tinrise/geo of the prefix.
if [ -n "$tables" ]; then
  in_run "$prefix/bin/tinrise" -i sample.las -o epsg.las -epsg 2056 -quiet
  [ "$status" -eq 0 ] && [ ! -s "$tmp/err" ] || fail "-epsg 2056: status $status: $(cat "$tmp/err")"
  (cd "$run" && "$built" -i sample.las -o epsg_built.las -epsg 2056 -quiet 2>/dev/null) || fail "the built tool refused -epsg 2056"
  cmp -s "$run/epsg.las" "$run/epsg_built.las" || fail "-epsg 2056: the installed tool's output differs from the built tool's"

  # A table beside the executable wins over the installed one: this one
  # lacks the code.
  mkdir -p "$prefix/bin/serf/geo"
  head -n 1 "$prefix/share/tinrise/geo/pcs.csv" >"$prefix/bin/serf/geo/pcs.csv"
  in_run "$prefix/bin/tinrise" -i sample.las -o beside.las -epsg 2056
  [ "$status" -eq 1 ] && [ "$(cat "$tmp/err")" = "EPSG code 2056 not found in 'pcs.csv' file
ERROR: unknown EPSG code in '-epsg 2056'." ] || fail "a table beside the executable: status $status: $(cat "$tmp/err")"
  rm -r "$prefix/bin/serf"

  # Tables in neither folder: the message names the folder beside the executable.
  mv "$prefix/share/tinrise/geo" "$tmp/geo"
  in_run "$prefix/bin/tinrise" -i sample.las -o none.las -epsg 2056
  mv "$tmp/geo" "$prefix/share/tinrise/geo"
  [ "$status" -eq 1 ] && [ "$(cat "$tmp/err")" = "ERROR: cannot open 'pcs.csv' file. maybe your Pelotrax distribution
       has no folder '$prefix/bin/serf/geo' with the EPSG tables. every build of
       Pelotrax generates them from the 'proj-data' package into 'serf/geo'" ] ||
    fail "no tables: status $status: $(cat "$tmp/err")"
else
  echo "not checked: EPSG codes from the installed tables (the build generated none)"
fi

# The help.
in_run "$prefix/bin/tinrise" -h
[ "$status" -eq 0 ] || fail "-h: status $status"
[ "$(head -n 1 "$tmp/err")" = "Filter points based on their coordinates." ] || fail "-h begins with: $(head -n 1 "$tmp/err")"

# The cluster script finds the tool beside itself, with no tinrise on the PATH.
printf '%s\n' "$run/sample.las" >"$run/tiles.txt"
in_run env PATH=/usr/bin:/bin "$prefix/bin/tinrise-slurm" --tiles tiles.txt --buffer 25 --dry-run
[ "$status" -eq 0 ] || fail "tinrise-slurm --dry-run: status $status: $(cat "$tmp/err")"
grep -qF -- "$(printf '%q' "$prefix/bin/tinrise") -i \"\$tile\" -buffered 25" "$tmp/out" ||
  fail "tinrise-slurm does not run the installed tool:"$'\n'"$(cat "$tmp/out")"

# The option window starts from the run folder, and its README button shows
# the installed README.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  # A display number away from the low ones other sessions take first; a
  # number that is taken makes the server end, and the next is tried. Xvfb
  # writes the number once it accepts clients.
  number=""
  for attempt in 0 1 2 3 4 5 6 7; do
    candidate=$((200 + ($$ * 7 + attempt * 101) % 700))
    : >"$tmp/display"
    Xvfb ":$candidate" -displayfd 3 -screen 0 1300x820x24 -nolisten tcp -noreset 3>"$tmp/display" >/dev/null 2>&1 &
    server=$!
    for _ in $(seq 100); do
      grep -q . "$tmp/display" || ! kill -0 "$server" 2>/dev/null && break
      sleep 0.1
    done
    if [ "$(head -n 1 "$tmp/display")" = "$candidate" ]; then
      number=$candidate
      break
    fi
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=-1
  done
  [ -n "$number" ] || fail "Xvfb did not start"
  export DISPLAY=:$number
  (cd "$run" && exec "$prefix/bin/tinrise" -gui -i sample.las) >/dev/null 2>"$tmp/window_err" &
  window=$!
  find_window() {
    local id
    for _ in $(seq 150); do
      id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)
      [ -n "$id" ] && { echo "$id"; return 0; }
      kill -0 "$window" 2>/dev/null || return 1
      sleep 0.1
    done
    return 1
  }
  main=$(find_window "tinrise - computes for each LiDAR point its height above the ground") ||
    fail "the option window did not open: $(cat "$tmp/window_err")"
  xdotool mousemove --sync --window "$main" 470 764 click 1
  find_window README >/dev/null || fail "the README window did not open: $(cat "$tmp/window_err")"
  [ ! -s "$tmp/window_err" ] || fail "the option window said: $(cat "$tmp/window_err")"
  kill "$window"
  wait "$window" 2>/dev/null
  window=-1
  kill "$server"
  wait "$server" 2>/dev/null
  server=-1
  unset DISPLAY
else
  echo "not checked: the option window (Xvfb or xdotool is missing)"
fi

# The manual page: found where man looks under the prefix, rendered without
# a warning.
page=$prefix/share/man/man1/tinrise.1
[ "$(man --manpath="$prefix/share/man" -w tinrise 2>&1)" = "$page" ] || fail "man does not find tinrise under the prefix"
MANWIDTH=80 man -l "$page" >"$tmp/man" 2>"$tmp/man_err" || fail "man -l: $(cat "$tmp/man_err")"
[ ! -s "$tmp/man_err" ] || fail "man -l said: $(cat "$tmp/man_err")"
grep -q '^NAME' "$tmp/man" && grep -q 'tinrise - height above ground' "$tmp/man" || fail "man -l rendered no NAME"
for section in SYNOPSIS OPTIONS 'EXIT STATUS' FILES EXAMPLES; do
  grep -q "^$section\$" "$tmp/man" || fail "the manual page has no $section"
done
groff -man -Tutf8 -ww -z "$page" >"$tmp/groff" 2>&1
[ ! -s "$tmp/groff" ] || fail "groff warns: $(cat "$tmp/groff")"

# The Debian package: its dependencies and its contents.
cpack -G DEB -B "$tmp/deb" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
debs=("$tmp"/deb/tinrise_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack wrote no single package: $(ls "$tmp/deb")"
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Package)" = tinrise ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Section)" = science ] || fail "section: $(dpkg-deb -f "$deb" Section)"
depends=$(dpkg-deb -f "$deb" Depends)
names=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
needed=(libc6 libstdc++6 libfltk1.3 libfltk-gl1.3)
[ "$picture" = 1 ] && needed+=(libpng16-16)
for package in "${needed[@]}"; do
  grep -qx -- "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for file in ./usr/bin/tinrise ./usr/bin/tinrise-slurm ./usr/share/man/man1/tinrise.1 ./usr/share/doc/tinrise/README.md \
  ${tables:+./usr/share/tinrise/geo/pcs.csv ./usr/share/tinrise/geo/gcs.csv}; do
  grep -qx -- "$file" <<<"$contents" || fail "the package lacks $file"
done

# The packaged (stripped) tool, unpacked, still finds its tables.
if [ -n "$tables" ]; then
  dpkg-deb -x "$deb" "$tmp/unpacked"
  in_run "$tmp/unpacked/usr/bin/tinrise" -i sample.las -o packaged.las -epsg 2056 -quiet
  [ "$status" -eq 0 ] || fail "the packaged tool: status $status: $(cat "$tmp/err")"
  cmp -s "$run/packaged.las" "$run/epsg.las" || fail "the packaged tool's output differs from the installed tool's"
fi
echo "installed into a temporary prefix, run from another folder, package $(basename "$deb"): Depends: $depends"
