#!/usr/bin/env bash
# The demo: a virtual meter on a virtual serial port pinned as COM1, and the program's
# main window with a connection to it selected. With --console (or without a display)
# meterctl reads the meter's identity instead.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

"$top/scripts/install-deps.sh"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target meter-sim meterctl gsm-service

home=$(mktemp -d)
export GSM_SERVICE_HOME="$home"
cp "$top/modems.cfg" "$home/"  # the modem types live in the program folder
"$top/build/sim/meter-sim" --pty --com 1 --home "$home" > "$home/sim.out" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$home"' EXIT
for _ in $(seq 50); do [ -e "$home/ports/COM1" ] && break; sleep 0.1; done
echo "Virtual meter on $(head -n1 "$home/sim.out") as COM1"

# The working directory holds the connection list and the macros.
cd "$home"
printf 'Демо=RS232[1,1](1)\r\n' | iconv -f UTF-8 -t CP1251 > connection.cfg 2>/dev/null || printf 'Demo=RS232[1,1](1)\r\n' > connection.cfg
printf 'ReadHash\r\nSyncTime\r\n' > demo.qlm

if [ "${1:-}" != "--console" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  "$top/build/src/gsm-service"
else
  ctl() { "$top/build/tools/meterctl/meterctl" -c "Demo=RS232[1,1](1)" "$@"; }
  # meterctl prints data as hex; identity fields are text.
  astext() { printf "$(sed 's/^/\\x/; s/ /\\x/g')"; }
  echo "Meter kind:        $(ctl type)"
  echo "Firmware number:   $(ctl version)"
  echo "Serial number:     $(ctl read 18 | astext)"
  echo "Firmware version:  $(ctl read 20 | astext)"
  echo "Exchange trace of one read (> sent, < received, ms, bytes):"
  ctl --trace read 20 2>&1 >/dev/null
  echo "The macro demo.qlm run unattended:"
  "$top/build/src/gsm-service" --batch demo.qlm && echo "ran to its end"
fi
