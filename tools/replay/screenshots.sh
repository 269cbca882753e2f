#!/usr/bin/env bash
# The README's three screenshots, taken again from the bundled demo: the title, the creature that will catch
# the player at its nearest in view, and the contact, with the frames picked from the run's trace so that
# they stay true when the game or the script changes; each shrunk to 400 x 300 with ImageMagick.
#   tools/replay/screenshots.sh [BUILD_DIR] [OUT_DIR]      (defaults: build, docs/screenshots)
set -euo pipefail

build=${1:-build}
out=${2:-docs/screenshots}
here=$(cd "$(dirname "$0")" && pwd)
script="$here/demo.qvs"
replay="$build/quorvane-replay"
sheet="$build/quorvane-contact-sheet"
convert=${CONVERT:-convert}

for tool in "$replay" "$sheet" "$build/qmd-tool"; do
  [ -x "$tool" ] || { echo "screenshots: $tool is not built (make build)" >&2; exit 1; }
done
command -v "$convert" >/dev/null || { echo "screenshots: ImageMagick's convert is missing (scripts/install-deps --demo)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/qmd-tool" make-assets "$work/assets" >/dev/null
"$replay" --assets "$work/assets" --trace "$work/trace.jsonl" "$script" >/dev/null
read -r title near contact box < <("$sheet" --story "$work/trace.jsonl")
if [ "$near" -lt 0 ] || [ "$contact" -lt 0 ]; then
  echo "screenshots: the demo run has no contact or no creature in view (story: $title $near $contact $box)" >&2
  exit 1
fi
"$replay" --assets "$work/assets" --capture "$title,$near,$contact" --out "$work" "$script" >/dev/null
mkdir -p "$out"
shot() { "$convert" "$(printf '%s/frame-%06d.png' "$work" "$1")" -filter Triangle -resize 400x300 -strip "$out/$2"; }
shot "$title" title.png
shot "$near" creature-near.png
shot "$contact" contact.png
echo "screenshots: frames $title (title), $near (closing in), $contact (contact) written to $out"
