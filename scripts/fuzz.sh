#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan), replays every kept regression input, then
# fuzzes each target for a bounded time. A crash input is copied into fuzz/regressions/<target>
# so that it is replayed from then on.
#   scripts/fuzz.sh [seconds per target, default 30]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
cd "$root"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" --target fuzz_framer fuzz_base64 fuzz_session fuzz_csv fuzz_login_reply >/dev/null

status=0
for target in framer base64 session csv login_reply; do
    exe=build/fuzz/fuzz/fuzz_$target
    regressions=fuzz/regressions/$target
    corpus=fuzz/corpus/$target
    work=build/fuzz/corpus-$target
    artifacts=build/fuzz/artifacts-$target/
    mkdir -p "$work" "$artifacts"
    if compgen -G "$regressions/*" >/dev/null; then
        echo "fuzz: replaying $(ls "$regressions" | wc -l) regression inputs of $target"
        "$exe" "$regressions"/* >/dev/null 2>&1 || { echo "fuzz: $target fails a kept regression input" >&2; status=1; }
    fi
    echo "fuzz: $target for ${seconds}s"
    if ! "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="$artifacts" "$work" "$corpus" >"build/fuzz/$target.log" 2>&1; then
        echo "fuzz: $target found a failure; log: build/fuzz/$target.log" >&2
        cp -n "$artifacts"* "$regressions"/ 2>/dev/null || true
        status=1
    fi
done
exit $status
