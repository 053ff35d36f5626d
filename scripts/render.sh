#!/usr/bin/env bash
# Renders a scene script to PNG files on a fresh machine: installs what is
# missing (the test command's package list), builds the renderer and plays
# the scene.
#
#   scripts/render.sh [--windows] [SCENE] [renderer options]
#       SCENE defaults to scenes/showcase.tsc; the pictures land in the
#       current folder (see --output in the renderer's --help). With
#       --windows the Windows build draws, under Wine on Wine's Direct3D 8
#       runtime, on a private Xvfb display and Wine prefix.
#   scripts/render.sh --compare-runtimes SCENE [renderer options]
#       plays SCENE with both builds, on our runtime (NAME-ours-*.png) and
#       under Wine on Wine's (NAME-wine-*.png), in the current folder, and
#       reports for each frame how many pixels differ, with a diff picture
#       (NAME-diff-*.png), within the scene's tolerance line if it has one;
#       exits 1 when any frame differs beyond it.
#   scripts/render.sh --references
#       draws every scene of scenes/ again into scenes/expected/ with the
#       Linux build (after a change to the module's pixels, or when a
#       capability is switched on).
#
#   TESSEL_JOBS=N  build parallelism (default: all cores)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TESSEL_BUILD_DIR:-$root/build}
jobs=${TESSEL_JOBS:-$(nproc)}

# One list of packages and one way to install them and to start a display:
# those of the test command, taken from it.
eval "$(sed -n -e '/^say() /p' -e '/^die() /p' -e '/^packages=(/,/)$/p' \
               -e '/^install_missing() {/,/^}/p' -e '/^start_display() {/,/^}/p' "$root/scripts/test.sh")"
die() { printf 'render.sh: %s\n' "$*" >&2; exit 1; }

windows=0
references=0
compare=0
args=()
for a in "$@"; do
  case $a in
    --windows) windows=1 ;;
    --references) references=1 ;;
    --compare-runtimes) compare=1 ;;
    *) args+=("$a") ;;
  esac
done

install_missing
mkdir -p "$build"

build_tools() {  # build dir, cmake args...
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; die "configuring $dir failed"; }
  cmake --build "$dir" -j "$jobs" --target tessel_render tessel_compare >"$dir.build.log" 2>&1 \
    || { tail -n 40 "$dir.build.log"; die "building the renderer failed (see $dir.build.log)"; }
}

# A scene is a file ending in .tsc; without one, the showcase.
has_scene=0
for a in "${args[@]+"${args[@]}"}"; do
  case $a in *.tsc) has_scene=1 ;; esac
done
[ $has_scene -eq 1 ] || args=("$root/scenes/showcase.tsc" "${args[@]+"${args[@]}"}")

if [ $references -eq 1 ]; then
  build_tools "$build/linux"
  status=0
  for scene in "$root"/scenes/*.tsc; do
    name=$(basename "$scene" .tsc)
    rm -f "$root/scenes/expected/$name.png" "$root/scenes/expected/$name"-[0-9][0-9][0-9].png
    "$build/linux/bin/tessel_render" -q "$scene" -o "$root/scenes/expected/$name"
    case $? in
      0) echo "scenes/expected/$name: drawn" ;;
      2) echo "scenes/expected/$name: left out (the module lacks what it needs)" ;;
      *) status=1 ;;
    esac
  done
  exit $status
fi

scene_arg=""
for a in "${args[@]+"${args[@]}"}"; do
  case $a in *.tsc) scene_arg=$a ;; esac
done
if [ $compare -eq 1 ]; then
  name=$(basename "$scene_arg" .tsc)
  build_tools "$build/linux"
  rm -f "$name"-ours*.png "$name"-wine*.png "$name"-diff*.png
  "$build/linux/bin/tessel_render" -q "${args[@]}" -o "$name-ours"
  [ $? -le 3 ] || die "our runtime could not play $scene_arg"
fi

if [ $windows -eq 0 ] && [ $compare -eq 0 ]; then
  build_tools "$build/linux"
  exec "$build/linux/bin/tessel_render" --runtime "${args[@]}"
fi

dir="$build/windows-i686"
build_tools "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-i686.cmake"
start_display || die "Xvfb could not start a display (see $build/xvfb.log)"
trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "preparing the Wine prefix (the first time takes a while)"
  wineboot -i >"$build/wineboot.log" 2>&1 || { cat "$build/wineboot.log"; die "Wine cannot start a prefix"; }
  wineserver -w
fi
if [ $compare -eq 0 ]; then
  wine "$dir/bin/tessel_render.exe" --runtime "${args[@]}"
  status=$?
  wineserver -k 2>/dev/null
  exit $status
fi

wine "$dir/bin/tessel_render.exe" -q "${args[@]}" -o "$name-wine"
played=$?
wineserver -k 2>/dev/null
[ $played -le 3 ] || die "Wine's runtime could not play $scene_arg"
# The scene's own tolerance line, when it has one, is the comparison's.
tolerance=$(sed -n 's/^tolerance \([0-9][0-9]*\).*/\1/p' "$scene_arg" | head -n 1)
allowed=$(sed -n 's/^tolerance [0-9][0-9]* allow \([0-9][0-9]*\).*/\1/p' "$scene_arg" | head -n 1)
status=0
frames=0
for ours in "$name"-ours*.png; do
  [ -e "$ours" ] || die "no frame was drawn"
  theirs=${ours/-ours/-wine}
  diff=${ours/-ours/-diff}
  frame=${ours#"$name"-ours}
  frame=${frame#-}
  frame=${frame%.png}
  frames=$((frames + 1))
  result=$("$build/linux/bin/tessel_compare" "$ours" "$theirs" --diff "$diff" --tolerance "${tolerance:-0}" \
    --allow "${allowed:-0}" 2>&1)
  [ $? -eq 0 ] || status=1
  result=${result%%$'\n'*}
  printf 'frame %s: %s\n' "${frame:-0}" "$result"
done
printf '%d frame(s) compared; diff pictures %s-diff*.png\n' "$frames" "$name"
exit $status
