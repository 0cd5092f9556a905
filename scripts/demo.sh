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
build/sim/meter-sim --pty --com 1 --home "$home" > "$home/sim.out" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$home"' EXIT
for _ in $(seq 50); do [ -e "$home/ports/COM1" ] && break; sleep 0.1; done

ctl() { build/tools/meterctl/meterctl -c "RS232[0,1](1)" "$@"; }
echo "Virtual meter on $(head -n1 "$home/sim.out") as COM1"
echo "Meter kind:        $(ctl type)"
echo "Firmware number:   $(ctl version)"
echo "Serial number:     $(ctl read 18)"
echo "Exchange trace of one read:"
ctl --trace read 20
