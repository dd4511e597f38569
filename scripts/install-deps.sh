#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need; does
# nothing when they are all present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev
  firebird-dev libfbclient2 firebird3.0-server-core
  # a private server for the tests of many workstations (scripts/fbserver.sh)
  firebird3.0-server firebird3.0-utils python3 iproute2
  libgtest-dev libbenchmark-dev ccache
  # the grid benchmark compares with QSqlQueryModel over Qt's Firebird driver
  libqt6sql6-ibase
  # spreadsheets written by the export; the tests read PDF pages and the zipped XML back
  libxlsxwriter-dev poppler-utils unzip
  # Qt's own dialogs in Russian
  qt6-translations-l10n
  # the chart windows and their pictures
  qt6-charts-dev qt6-svg-dev libqt6opengl6-dev
  fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
