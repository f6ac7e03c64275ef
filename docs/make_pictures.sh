#!/usr/bin/env bash
# Makes the pictures the README shows, with the release build on the host emulation, and
# renders each in headless Chromium into docs/pictures/. Build first:
# cmake --workflow --preset release.
#
#   docs/make_pictures.sh [build folder, default build/release]
set -euo pipefail
build=${1:-build/release}
verify="$(realpath "$build")/kelvane-verify"
out=docs/pictures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
shell=$(command -v chromium-headless-shell || command -v chromium)

render() { # svg-or-html png width [height, default the SVG's own]
    local height=${4:-$(grep -o -m 1 'height="[0-9]*"' "$1" | head -n 1 | tr -dc 0-9)}
    "$shell" --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
        --window-size="$3,$height" --screenshot="$2" "file://$(realpath "$1")" 2>/dev/null
}

# One size, one wrong bin beside the first: the spectra, their errors and the tolerance.
KELVANE_EMU_PERTURB=5:10 "$verify" --rounds 1 --svg "$work/single.svg" > /dev/null || true
render "$work/single.svg" "$out/single.png" 1200
"$verify" --sizes 8:22 --quiet --svg "$work/sweep.svg" > /dev/null
render "$work/sweep.svg" "$out/sweep.png" 1200
"$verify" --suite quick --quiet --svg "$work/suite.svg" --json "$work/old.json" > /dev/null
render "$work/suite.svg" "$out/suite.png" 1200
# The same suite again, one element of every output wrong: every case regresses.
KELVANE_EMU_PERTURB=7:0.5 "$verify" --suite quick --quiet --json "$work/new.json" > /dev/null || true
(cd "$work" && "$verify" --compare old.json new.json --svg compare.svg > /dev/null) || true
render "$work/compare.svg" "$out/compare.png" 1200
KELVANE_EMU_PERTURB=3000:1 "$verify" --type r2c --shape 64x48x100 --batch 2 \
    --svg "$work/map.svg" > /dev/null || true
render "$work/map.svg" "$out/map.png" 1100
KELVANE_EMU_PERTURB=77:1 "$verify" --type r2c --shape 1000,30x40,4x5x6 \
    --html "$work/page.html" > /dev/null || true
render "$work/page.html" "$out/page.png" 1280 1400
ls -l "$out"
