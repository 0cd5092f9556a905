#!/usr/bin/env bash
# Builds the Debian package from a clean clone of this checkout's current commit (what is
# committed, not what is only in the working tree) and leaves the .deb in OUTDIR.
#   scripts/build-deb.sh [OUTDIR]      (default: ./dist)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)

"$top/scripts/install-deps.sh"

commit=$(git -C "$top" rev-parse HEAD)
if [ -n "$(git -C "$top" status --porcelain --untracked-files=no)" ]; then
  echo "build-deb: uncommitted changes are not in the package (it is built from $commit)" >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone --quiet --no-checkout "$top" "$work/src"
git -C "$work/src" checkout --quiet "$commit"

cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DGSM_BUILD_TESTS=OFF -DGSM_BUILD_BENCH=OFF >/dev/null
cmake --build "$work/build" -j"$(nproc)"
(cd "$work/build" && cpack -G DEB -B "$work/pkg" >/dev/null)

for deb in "$work"/pkg/*.deb; do
  cp "$deb" "$out/"
  echo "$out/$(basename "$deb")"
done
