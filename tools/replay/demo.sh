#!/usr/bin/env bash
# The headless demo: replays the bundled script with the real game and writes captured frames, the trace and a
# contact sheet into a folder.  Usage: tools/replay/demo.sh BUILD_DIR OUT_DIR   (run from the source tree)
set -euo pipefail

build=${1:-build}
out=${2:-demo}
here=$(cd "$(dirname "$0")" && pwd)
script="$here/demo.qvs"
replay="$build/quorvane-replay"
sheet="$build/quorvane-contact-sheet"
assets="$build/game"

# Frames saved as pictures, and the dozen of them shown on the contact sheet; both follow the story of
# demo.qvs (its comments name the frames).
capture="0-3,10,40,70,100,130,160,190,220,250,280,310,340,370,400,430,460,490,520,550,580,610,640,670,700,730,760,790,820,850,880,910"
sheet_frames="2 40 100 190 280 370 460 550 640 730 820 910"

if [ ! -x "$replay" ]; then
  echo "make demo: $replay is not built; the game has to be part of the build first." >&2
  exit 1
fi
mkdir -p "$assets"
if [ -x "$build/qmd-tool" ] && [ ! -f "$assets/t.qmd" ]; then
  "$build/qmd-tool" make-assets "$assets" >/dev/null
fi
if [ ! -f "$assets/t.qmd" ]; then
  echo "make demo: note: no texture files in $assets, so surfaces are drawn untextured." >&2
fi

mkdir -p "$out"
rm -f "$out"/frame-*.png "$out"/contact-sheet.png "$out"/trace.jsonl
"$replay" --assets "$assets" --out "$out" --capture "$capture" --trace "$out/trace.jsonl" "$script"

pictures=()
for f in $sheet_frames; do
  pictures+=("$(printf '%s/frame-%06d.png' "$out" "$f")")
done
"$sheet" "$out/contact-sheet.png" "${pictures[@]}"

frames=$(grep -c '"state"' "$out/trace.jsonl" || true)
boxes=$(grep -c '"box"' "$out/trace.jsonl" || true)
echo "demo: replayed $frames frames of $script ($boxes message box(es))"
echo "demo: captured frames   $out/frame-NNNNNN.png"
echo "demo: trace             $out/trace.jsonl"
echo "demo: contact sheet     $out/contact-sheet.png"
