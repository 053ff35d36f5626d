#!/usr/bin/env bash
# The project's test command: installs what a fresh Debian machine lacks,
# builds the Linux and Windows builds, and runs every test: the Linux tests
# natively and again under the address and undefined-behaviour sanitizers,
# the registry under the thread sanitizer, and the Windows tests under Wine
# on a private Xvfb display with a private Wine prefix. The Windows tests
# make the release package (tessel_d3d8-<version>-win32.zip in the Windows
# build folder) and check what is in it.
#
#   scripts/test.sh            everything
#   TESSEL_JOBS=N scripts/test.sh   build parallelism (default: all cores)
#   TESSEL_FUZZ_SECONDS=N scripts/test.sh   time of each fuzz target (default 30)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TESSEL_BUILD_DIR:-$root/build}
jobs=${TESSEL_JOBS:-$(nproc)}

say() { printf '\n==== %s\n' "$*"; }
die() { printf 'test.sh: %s\n' "$*" >&2; exit 1; }

# ---- what the builds need ----
packages=(g++ clang libclang-rt-dev cmake ninja-build pkg-config googletest libgtest-dev libfreetype-dev libfontconfig-dev
          fonts-dejavu-core fonts-liberation zlib1g-dev libz-mingw-w64-dev libpng-dev libsdl2-dev libpixman-1-dev mingw-w64 g++-mingw-w64-i686-posix
          binutils-mingw-w64-i686 wine wine32:i386 xvfb xauth libgl1-mesa-dri libgl1-mesa-dri:i386
          clang libclang-rt-dev)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || die "need root or sudo to install: ${missing[*]}"
    sudo=sudo
  fi
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386 || die "cannot enable the i386 architecture"
  fi
  $sudo apt-get update -qq || die "apt-get update failed"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" \
    || die "installing packages failed"
}

install_missing

status=0
summary=()

passed_total=0
failed_total=0

run_ctest() {  # name, build dir, extra ctest args...
  local name=$1 dir=$2
  shift 2
  say "tests: $name"
  local log="$dir.ctest.log" result
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
  result=${PIPESTATUS[0]}
  # ctest closes with "N% tests passed, F tests failed out of T".
  local line failed total
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed_total=$((passed_total + total - failed))
    failed_total=$((failed_total + failed))
  fi
  if [ "$result" -eq 0 ] && [ -n "$line" ]; then
    summary+=("$name: passed")
  else
    summary+=("$name: FAILED")
    [ -n "$line" ] || failed_total=$((failed_total + 1))
    status=1
  fi
}

configure_and_build() {  # name, build dir, targets ("" for all), cmake args...
  local name=$1 dir=$2 targets=$3
  shift 3
  say "build: $name"
  cmake -S "$root" -B "$dir" -G Ninja -DTESSEL_WERROR=ON "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; summary+=("$name: configure FAILED"); status=1; return 1; }
  cmake --build "$dir" -j "$jobs" ${targets:+--target $targets} \
    || { summary+=("$name: build FAILED"); status=1; return 1; }
}

mkdir -p "$build"

# ---- Linux ----
if configure_and_build linux "$build/linux" "" -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  run_ctest linux "$build/linux"
fi

# Every Linux test again under the address and undefined-behaviour
# sanitizers: a leak, an overrun or a double release fails the test that
# caused it.
if configure_and_build linux-asan "$build/linux-asan" "" -DCMAKE_BUILD_TYPE=Debug \
     -DTESSEL_SANITIZE=address,undefined; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions="$root/tests/lsan.supp":print_suppressions=0 \
    run_ctest linux-asan "$build/linux-asan"
fi

# Where threads meet: the registry, and threads each drawing on their own
# screens and devices at once, under the thread sanitizer.
if configure_and_build linux-tsan "$build/linux-tsan" "module_registry_test threads_test" \
     -DCMAKE_BUILD_TYPE=Debug -DTESSEL_SANITIZE=thread; then
  run_ctest linux-tsan "$build/linux-tsan" -R '^(module_registry|threads)$'
fi

# ---- fuzzers ----
# libFuzzer with clang, under the address and undefined-behaviour sanitizers,
# each target for a bounded time over its corpus in fuzz/corpus (new inputs
# go to a scratch folder beside the build, never into the repository).
# clang's warnings about the deliberate binary layout (slot 0 instead of a
# virtual destructor) are not errors here; gcc's -Werror builds check the
# code.
fuzz_seconds=${TESSEL_FUZZ_SECONDS:-30}
fuzz_targets="effect_fuzzer convert_pixels_fuzz readback_pixels_fuzz device_routines_fuzz operation_table_fuzz
              png_read_fuzz scene_parse_fuzz scene_play_fuzz"
# The operation table reaches the most code, so it gets three shares.
run_fuzzer() {  # name
  local name=$1 dir="$build/linux-fuzz" started seconds=$fuzz_seconds
  [ "$name" = operation_table_fuzz ] && seconds=$((fuzz_seconds * 3))
  say "fuzz: $name ($seconds s)"
  mkdir -p "$dir/corpus/$name" "$dir/artifacts"
  started=$(date +%s)
  if ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 \
       LSAN_OPTIONS=suppressions="$root/tests/lsan.supp":print_suppressions=0 \
       "$dir/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$dir/artifacts/$name-" "$dir/corpus/$name" "$root/fuzz/corpus/$name" \
       >"$dir/$name.log" 2>&1; then
    grep -E 'stat::number_of_executed_units|^Done' "$dir/$name.log" | tail -n 2
    echo "$name: $(( $(date +%s) - started )) s"
    summary+=("fuzz $name: passed")
    passed_total=$((passed_total + 1))
  else
    tail -n 60 "$dir/$name.log"
    summary+=("fuzz $name: FAILED (inputs in $dir/artifacts)")
    failed_total=$((failed_total + 1))
    status=1
  fi
}
if configure_and_build linux-fuzz "$build/linux-fuzz" "$fuzz_targets" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTESSEL_SANITIZE=address,undefined \
     -DTESSEL_FUZZ=ON -DTESSEL_WERROR=OFF; then
  for target in $fuzz_targets; do run_fuzzer "$target"; done
fi

# ---- Windows, under Wine ----
start_display() {
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$build/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && { export DISPLAY=":$n"; return 0; }
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
  done
  return 1
}

if configure_and_build windows-i686 "$build/windows-i686" "" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-i686.cmake"; then
  command -v wine >/dev/null || die "wine is not installed: the Windows tests cannot run"
  command -v Xvfb >/dev/null || die "Xvfb is not installed: the Windows tests cannot run"
  start_display || die "Xvfb could not start a display for the Windows tests (see $build/xvfb.log)"
  trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
  export WINEPREFIX="$build/windows-i686/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win32
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "preparing the Wine prefix"
    wineboot -i >"$build/wineboot.log" 2>&1 || { cat "$build/wineboot.log"; die "Wine cannot start a prefix: see above"; }
    wineserver -w
  fi
  wine cmd /c exit >/dev/null 2>&1 || die "Wine cannot run programs in $WINEPREFIX (is wine32 installed?)"
  # Wine's device is one per process on a shared display: run its tests one
  # at a time.
  jobs_saved=$jobs
  jobs=1
  run_ctest windows-i686 "$build/windows-i686"
  jobs=$jobs_saved
  # The package the tests made and checked, named as CPack names it.
  package_name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/windows-i686/CPackConfig.cmake")
  package_zip="$build/windows-i686/$package_name.zip"
  if [ -n "$package_name" ] && [ -f "$package_zip" ]; then
    summary+=("package: $package_zip ($(stat -c %s "$package_zip") bytes)")
  else
    summary+=("package: MISSING")
    status=1
  fi
  wineserver -k 2>/dev/null
fi

say "summary"
printf '%s\n' "${summary[@]}"
[ $status -eq 0 ] || [ $failed_total -gt 0 ] || failed_total=1
echo "total: $passed_total passed, $failed_total failed"
exit $status
