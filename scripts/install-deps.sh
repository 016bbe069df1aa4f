#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds, tests and runs with. Idempotent:
# does nothing when every package is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache libseccomp-dev
  qt6-base-dev qt6-svg-dev libudev-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb umockdev libumockdev-dev
  xauth x11-utils xdotool wmdocker imagemagick fonts-dejavu-core desktop-file-utils
  dpkg-dev file lintian appstream bash-completion man-db
  qt6-base-dev-tools dbus-daemon python3-dbus python3-gi
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
