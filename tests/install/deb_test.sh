#!/usr/bin/env bash
# The Debian package as a user gets it: built with cpack from the build tree, unpacked into a
# temporary root (dpkg -x), and run from there with a fresh home folder. Checks the package's
# fields and files, meterctl and an unattended gsm-service macro against meter-sim from the
# same root, and which modems.cfg the installed program opens (shipped, then the user's copy).
#   tests/install/deb_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?usage: deb_test.sh BUILD_DIR}" && pwd)
tmp=$(mktemp -d /tmp/gsm-deb-XXXXXX)
sim=""
cleanup() {
  if [ -n "$sim" ]; then kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then pass; else fail "$what"; fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

# --- the package -------------------------------------------------------------------------
# The build tree's own install, packed by cpack with the build's package settings (a plain
# `cpack` would first build every target of the tree, tests included).
if ! { cmake --install "$build" --prefix "$tmp/stage/usr" --strip &&
       cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" \
         -D CPACK_INSTALL_CMAKE_PROJECTS= -D "CPACK_INSTALLED_DIRECTORIES=$tmp/stage;."; } >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"; fail "cpack builds the package"; finish
fi
deb=$(ls "$tmp"/pkg/*.deb)
field() { dpkg-deb -f "$deb" "$1"; }
check "package name" [ "$(field Package)" = gsm-service ]
check "section" [ "$(field Section)" = comm ]
check "maintainer with an address" grep -q '<.*@.*>' <<<"$(field Maintainer)"
check "description" grep -q 'GSM modem' <<<"$(field Description)"
depends=$(field Depends)
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6; do
  check "depends on $lib (Depends: $depends)" grep -q "\\b$lib\\b" <<<"$depends"
done
dpkg-deb -c "$deb" | awk '{print $NF}' >"$tmp/contents"
for f in ./usr/bin/gsm-service ./usr/bin/meterctl ./usr/bin/meter-sim ./usr/share/gsm-service/modems.cfg \
         ./usr/share/applications/gsm-service.desktop ./usr/share/icons/hicolor/scalable/apps/gsm-service.svg \
         ./usr/share/man/man1/meterctl.1.gz ./usr/share/man/man1/meter-sim.1.gz ./usr/share/man/man1/gsm-service.1.gz; do
  check "package holds $f" grep -qx "$f" "$tmp/contents"
done

root=$tmp/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin
check "executables are stripped" bash -c "! readelf -S '$bin/gsm-service' | grep -q debug_info"

# --- a fresh user on the unpacked root -----------------------------------------------------
export HOME=$tmp/home
unset GSM_SERVICE_HOME XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$tmp/work"
user=$HOME/.config/gsm-service

check "meterctl --help" bash -c "'$bin/meterctl' --help >'$tmp/help' && grep -q '^usage: meterctl' '$tmp/help'"

# The manual pages follow --help: every option the program lists is in its page.
for prog in meterctl meter-sim; do
  page=$(gzip -dc "$root/usr/share/man/man1/$prog.1.gz" | sed 's/\\-/-/g')
  for opt in $("$bin/$prog" --help | grep -o -- '--[a-z0-9-]*' | sort -u); do
    check "$prog.1 documents $opt" grep -q -- "$opt\\b" <<<"$page"
  done
done

# A virtual meter from the same root, its pty pinned as COM1 in the user's folder.
"$bin/meter-sim" --pty --com 1 --home "$user" >"$tmp/sim.out" 2>&1 &
sim=$!
for _ in $(seq 100); do [ -L "$user/ports/COM1" ] && break; sleep 0.1; done
check "meter-sim pinned COM1 in the user folder" [ -L "$user/ports/COM1" ]

cd "$tmp/work"
printf 'Demo=RS232[1,1](1)\r\n' >connection.cfg
# Parameter 18 is the serial number, meter-sim's default 1020304050 in ASCII.
check "meterctl reads the meter through the user's pinned port" \
  bash -c "[ \"\$('$bin/meterctl' read 18 2>'$tmp/ctl.err')\" = '31 30 32 30 33 30 34 30 35 30' ] || { cat '$tmp/ctl.err'; false; }"
printf 'ReadHash\r\n' >demo.qlm
check "gsm-service --batch runs a macro against the meter" \
  bash -c "'$bin/gsm-service' --batch demo.qlm 2>'$tmp/batch.err' || { cat '$tmp/batch.err'; false; }"

# Nothing is written beside the installed program or into its shared data.
check "bin holds only the programs ($(ls "$bin" | tr '\n' ' '))" [ "$(ls -A "$bin" | tr '\n' ' ')" = "gsm-service meter-sim meterctl " ]
check "share holds only the shipped files ($(ls -A "$root/usr/share/gsm-service" | tr '\n' ' '))" \
  [ "$(ls -A "$root/usr/share/gsm-service")" = modems.cfg ]

# --- modems.cfg: shipped, then the user's copy ---------------------------------------------
# The modem configuration dialog reads modems.cfg when it opens; the program runs with a
# window (offscreen) and is ended once the file has been opened.
opened_modems_cfg() {
  local log=$tmp/strace.log
  rm -f "$log"
  printf 'ConfigModem\r\n' >modem.qlm
  strace -f -qq -e trace=openat -e status=successful -o "$log" "$bin/gsm-service" modem.qlm >/dev/null 2>&1 &
  local tracer=$! program=""
  for _ in $(seq 300); do
    [ -z "$program" ] && [ -s "$log" ] && program=$(head -n1 "$log" | awk '{print $1}')
    grep -q 'modems\.cfg' "$log" 2>/dev/null && break
    sleep 0.1
  done
  [ -n "$program" ] && kill "$program" 2>/dev/null
  wait "$tracer" 2>/dev/null
  grep -o '"[^"]*modems\.cfg"' "$log" | head -n1 | tr -d '"'
}
check "the installed program opens the shipped modems.cfg" [ "$(opened_modems_cfg)" = "$root/usr/share/gsm-service/modems.cfg" ]
printf '[Mine]\r\n' >"$user/modems.cfg"
check "a user copy in ~/.config overrides it" [ "$(opened_modems_cfg)" = "$user/modems.cfg" ]

finish
