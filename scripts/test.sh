#!/usr/bin/env bash
# Runs every test of the project on a fresh Debian machine (as root, or with sudo for apt):
#   1. installs what is missing (scripts/install-deps.sh)
#   2. native build with AddressSanitizer + UndefinedBehaviorSanitizer: every CTest test
#   3. native build with ThreadSanitizer: the threaded suites (label "threaded")
#   4. Windows build (mingw-w64): the Windows test program under Wine, the serial link and the
#      LAN endpoint/session against the simulated instrument under Wine (the LAN one in a
#      network namespace of its own), zivra-cli.exe login against the simulated account
#      server, the firmware update against the simulated firmware server and boot loader
#      under Wine, the main window and its left panel against simulated instruments, the GUI
#      smoke test and the drawn views' GUI tests (at 96 and 144 DPI) under Xvfb
#   5. libFuzzer targets: kept regression inputs, then a short bounded run per target
#   6. the ingest, waveform-view, CSV and flash benchmarks, once, so their figures appear in
#      the log
#
# Options (also from the environment):
#   --repeat N      (ZIVRA_REPEAT)       run the threaded suites N times in a row under TSan
#                                        and ASan (default 1; the stability check uses 20)
#   --fuzz-seconds S (ZIVRA_FUZZ_SECONDS) time per fuzz target (default 30)
#   --only STAGES   comma list of: asan,tsan,win,fuzz,bench (default all)
#   --long          (ZIVRA_LONG_TESTS=1) the full form of the long suites: the network flood
#                   tests run 3 s at 10 000 datagrams/s instead of 1 s; the seeded lossy
#                   firmware suite runs 240 seeds instead of 12 (ZIVRA_FW_LOSSY_RUNS=N: N)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

repeat=${ZIVRA_REPEAT:-1}
fuzz_seconds=${ZIVRA_FUZZ_SECONDS:-30}
only=all
while (($#)); do
    case $1 in
        --repeat) repeat=$2; shift 2 ;;
        --fuzz-seconds) fuzz_seconds=$2; shift 2 ;;
        --only) only=$2; shift 2 ;;
        --long) export ZIVRA_LONG_TESTS=1; shift ;;
        -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
        *) echo "test.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
jobs=$(nproc)
wants() { [[ $only == all || ,$only, == *,$1,* ]]; }
stage() { printf '\n==== %s ====\n' "$*"; }
started=$SECONDS

stage "dependencies"
"$root/scripts/install-deps.sh"

if wants asan; then
    stage "native, ASan + UBSan"
    cmake --preset native-asan >/dev/null
    cmake --build --preset native-asan -j"$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build/native-asan --output-on-failure -j"$jobs"
    if ((repeat > 1)); then
        for exe in build/native-asan/tests/*/zivra_*_tests; do
            [[ -x $exe ]] || continue
            echo "repeat: $exe x$repeat"
            "$exe" --gtest_repeat="$repeat" --gtest_brief=1 >/dev/null
        done
    fi
fi

if wants tsan; then
    stage "native, ThreadSanitizer (threaded suites, x$repeat)"
    cmake --preset native-tsan >/dev/null
    # Only the programs this stage runs (and the simulators they start).
    cmake --build --preset native-tsan -j"$jobs" --target zivra_threaded_tests
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
    ctest --test-dir build/native-tsan -L threaded --output-on-failure -j"$jobs" --repeat until-fail:"$repeat"
    unset TSAN_OPTIONS
fi

if wants win; then
    stage "Windows build and tests under Wine"
    cmake --preset win64 >/dev/null
    cmake --build --preset win64 -j"$jobs"
    tests/wine/run-win-tests.sh --gtest_brief=1
    if [[ -x tests/wine/serial-e2e.sh ]]; then
        tests/wine/serial-e2e.sh
    fi
    tests/wine/lan-e2e.sh
    tests/wine/firmware-e2e.sh --gtest_brief=1
    tests/wine/shell-e2e.sh --gtest_brief=1
    tests/wine/leftpanel-e2e.sh
    tests/wine/account-e2e.sh
    tests/wine/pages-e2e.sh
    tests/gui/smoke.sh
    tests/gui/keys.sh
    tests/gui/views.sh
    tests/gui/views.sh --dpi 144
fi

if wants fuzz; then
    stage "fuzzing, ${fuzz_seconds}s per target"
    scripts/fuzz.sh "$fuzz_seconds"
fi

if wants bench; then
    stage "benchmarks: ingest, waveform view, CSV"
    cmake --preset native-release >/dev/null
    cmake --build --preset native-release -j"$jobs" --target zivra_bench zivra_view_bench \
        zivra_csv_bench zivra_flash_bench
    build/native-release/bench/zivra_bench --benchmark_min_time=0.2 --benchmark_color=false
    build/native-release/bench/zivra_view_bench --benchmark_min_time=0.2 --benchmark_color=false
    build/native-release/bench/zivra_csv_bench --benchmark_min_time=0.2 --benchmark_color=false
    build/native-release/bench/zivra_flash_bench --benchmark_color=false
fi

stage "all tests passed in $((SECONDS - started)) s"
