#!/usr/bin/env bash
# The browser build runs the same game to the bit: quorvane-replay built for WebAssembly and run under node
# writes the same trace, byte for byte, as the native one, on the demo script and on two seeded random ones,
# and the software device draws the same pictures (frames of the demo captured on both, the same PNG bytes).
# A threaded build draws them on several thread counts, each held to the native pictures.
#   tests/web/replay_trace_equal.sh NATIVE_BUILD WEB_BUILD
# Exits 77 (skipped) with a message when there is no web build or no node.
set -euo pipefail

native=$1
web=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
if [[ ! -f "$web/quorvane-replay.js" ]]; then
    echo "SKIPPED: no WebAssembly quorvane-replay in $web (install emscripten: scripts/install-deps --web; then make web)"
    exit 77
fi
if ! command -v node >/dev/null; then
    echo "SKIPPED: node is not installed"
    exit 77
fi
# One thread, unless the build has WebAssembly threads (its replay has a worker script beside it).
thread_counts=(1)
if [[ -f "$web/quorvane-replay.worker.js" ]]; then thread_counts=(2 4 8); fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/tools/soak/soak.py" --write-script "$work/random7.qvs" --frames 3000 --seed 7 >/dev/null
python3 "$root/tools/soak/soak.py" --write-script "$work/random1234.qvs" --frames 3000 --seed 1234 >/dev/null
failed=0
for script in "$root/tools/replay/demo.qvs" "$work/random7.qvs" "$work/random1234.qvs"; do
    name=$(basename "$script" .qvs)
    # The random scripts never close the window: both runs stop with the script.
    "$native/quorvane-replay" --frames 3000 --assets "$native/game" --trace "$work/$name.native.jsonl" "$script" >/dev/null
    node "$web/quorvane-replay.js" --frames 3000 --threads "${thread_counts[0]}" --assets "$native/game" \
        --trace "$work/$name.web.jsonl" "$script" >/dev/null
    lines=$(wc -l <"$work/$name.native.jsonl")
    if cmp -s "$work/$name.native.jsonl" "$work/$name.web.jsonl"; then
        echo "same trace: $name ($lines lines)"
    else
        echo "TRACES DIFFER: $name"
        diff "$work/$name.native.jsonl" "$work/$name.web.jsonl" | head -5
        failed=1
    fi
done
frames=0,150,300,403
mkdir -p "$work/native"
"$native/quorvane-replay" --assets "$native/game" --capture "$frames" --out "$work/native" \
    "$root/tools/replay/demo.qvs" >/dev/null
for threads in "${thread_counts[@]}"; do
    mkdir -p "$work/web-$threads"
    node "$web/quorvane-replay.js" --threads "$threads" --assets "$native/game" --capture "$frames" \
        --out "$work/web-$threads" "$root/tools/replay/demo.qvs" >/dev/null
    for picture in "$work"/native/frame-*.png; do
        name=$(basename "$picture")
        if cmp -s "$picture" "$work/web-$threads/$name"; then
            echo "same picture: demo $name ($threads thread$([[ $threads == 1 ]] || echo s))"
        else
            echo "PICTURES DIFFER: demo $name ($threads threads)"
            failed=1
        fi
    done
done
exit $failed
