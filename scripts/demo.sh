#!/usr/bin/env bash
# The demo: a virtual meter on a virtual serial port pinned as COM1, and meterctl
# reading the meter's identity through it.
set -euo pipefail
cd "$(dirname "$0")/.."

"$(pwd)/scripts/install-deps.sh"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target meter-sim meterctl

home=$(mktemp -d)
export GSM_SERVICE_HOME="$home"
build/sim/meter-sim --pty --com 1 --home "$home" > "$home/sim.out" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$home"' EXIT
for _ in $(seq 50); do [ -e "$home/ports/COM1" ] && break; sleep 0.1; done

ctl() { build/tools/meterctl/meterctl -c "Demo=RS232[1,1](1)" "$@"; }
# meterctl prints data as hex; identity fields are text.
astext() { printf "$(sed 's/^/\\x/; s/ /\\x/g')"; }
echo "Virtual meter on $(head -n1 "$home/sim.out") as COM1"
echo "Meter kind:        $(ctl type)"
echo "Firmware number:   $(ctl version)"
echo "Serial number:     $(ctl read 18 | astext)"
echo "Firmware version:  $(ctl read 20 | astext)"
echo "Exchange trace of one read (> sent, < received, ms, bytes):"
ctl --trace read 20 2>&1 >/dev/null
