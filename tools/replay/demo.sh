#!/usr/bin/env bash
# The headless demo: replays the bundled script with the real game, then replays it again to capture the
# frames that tell its story (found in the first run's trace), and composes a contact sheet of a dozen.
#   tools/replay/demo.sh BUILD_DIR OUT_DIR        (run from the source tree; make demo does)
set -euo pipefail

build=${1:-build}
out=${2:-demo}
here=$(cd "$(dirname "$0")" && pwd)
script="$here/demo.qvs"
replay="$build/quorvane-replay"
sheet="$build/quorvane-contact-sheet"
assets="$build/game"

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
trace="$out/trace.jsonl"
echo "demo: replaying $script"
"$replay" --assets "$assets" --trace "$trace" "$script"
frames=$(grep -c '"state"' "$trace" || true)

# The story's frames: fixed moments of the script, then the ones the trace shows: the creature that will
# catch the player at its nearest in view, the contact, and the game-over box that opens in the next frame.
read -r title near contact box < <("$sheet" --story "$trace")
if [ "$contact" -ge 0 ]; then
  [ "$near" -ge 0 ] || near=$((contact - 40))
  story=$(echo "$title 2 40 90 180 250 285 $near $((contact - 15)) $contact $box $((box + 5))" | tr ' ' '\n' \
    | sort -n | uniq | paste -sd' ' -)
else
  echo "make demo: warning: no creature reached the player in this run (no contact in $trace)" >&2
  step=$(( (frames - 1) / 11 ))
  story=$(seq 0 "$step" $((step * 11)) | tr '\n' ' ')
fi

# Every tenth frame goes into the folder as well, so the whole run can be paged through.
capture=$(echo "$story $(seq 0 10 $((frames - 1)))" | tr ' ' '\n' | grep -v '^$' | sort -n | uniq | paste -sd, -)
"$replay" --assets "$assets" --out "$out" --capture "$capture" --trace "$trace" "$script"

pictures=()
for f in $story; do
  pictures+=("$(printf '%s/frame-%06d.png' "$out" "$f")")
done
"$sheet" "$out/contact-sheet.png" "${pictures[@]}"

boxes=$(grep -c '"box"' "$trace" || true)
echo "demo: $frames frames, $boxes message box(es); contact in frame $contact, the catcher nearest in view in"
echo "demo: frame $near; contact sheet of frames: $story"
echo "demo: captured frames   $out/frame-NNNNNN.png ($(ls "$out"/frame-*.png | wc -l) pictures)"
echo "demo: trace             $trace"
echo "demo: contact sheet     $out/contact-sheet.png"
