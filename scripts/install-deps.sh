#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
set -euo pipefail

# qt6-translations-l10n: Qt's own Russian texts (qtbase_ru.qm) for the dialogs Qt builds itself.
# clang, libclang-rt-14-dev: the fuzz targets (libFuzzer is in clang's runtime package).
# dpkg-dev: dpkg-shlibdeps works out the Debian package's dependencies; strace: the package
# test watches which modems.cfg the installed program opens.
packages=(cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev qt6-translations-l10n
          clang libclang-rt-14-dev dpkg-dev strace)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
