#!/usr/bin/env bash
# Shows kelvane-verify --compare finding one case made slower in a real run: the quick suite
# twice on the emulation, the second with every execution of the C2C of 30030 taking 1.5 times
# as long (KELVANE_EMU_SLOW), then the comparison of the two, whose exit status is 1 where it
# finds a regression. Build first: cmake --workflow --preset release.
#
#   bench/compare_slowdown.sh [build folder, default build/release] [elements:factor, default 30030:1.5]
set -euo pipefail
build=${1:-build/release}
slow=${2:-30030:1.5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/kelvane-verify" --suite quick --quiet --json "$work/old.json" > /dev/null
KELVANE_EMU_SLOW=$slow "$build/kelvane-verify" --suite quick --quiet --json "$work/new.json" \
    > /dev/null
status=0
"$build/kelvane-verify" --compare "$work/old.json" "$work/new.json" || status=$?
echo "kelvane-verify --compare: exit status $status"
