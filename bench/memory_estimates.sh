#!/usr/bin/env bash
# Each case of kelvane-verify's quick suite run alone: the host memory its check was estimated to
# need before it ran (the report's host_bytes_needed) against the process's peak resident
# memory, and their ratio. Build first: cmake --workflow --preset release.
#
#   bench/memory_estimates.sh [build folder, default build/release]
set -euo pipefail
build=${1:-build/release}
command -v jq >/dev/null || { echo "jq is not installed (apt-get install jq)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fast=(--rounds 1 --warmups 0 --fftw-plan estimate)
"$build/kelvane-verify" --suite quick "${fast[@]}" --quiet --json "$work/suite.json" > /dev/null
printf '%-4s %-38s %12s %12s %7s\n' case rerun "needed MiB" "peak MiB" ratio
jq -r '.cases[] | [.rerun, .host_bytes_needed] | @tsv' "$work/suite.json" |
    while IFS=$'\t' read -r rerun needed; do
        number=$((${number:-0} + 1))
        # The rerun line is the program's own, its words quoted for a shell.
        eval "set -- $rerun"
        shift
        /usr/bin/time -o "$work/peak" -f %M "$build/kelvane-verify" "$@" "${fast[@]}" > /dev/null
        peak=$(($(tail -n 1 "$work/peak") * 1024))
        awk -v n="$number" -v r="${rerun#kelvane-verify }" -v need="$needed" -v peak="$peak" 'BEGIN {
            printf "%-4d %-38s %12.1f %12.1f %7.2f\n", n, r, need / 1048576, peak / 1048576, need / peak }'
    done
