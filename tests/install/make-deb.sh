#!/bin/sh
# Makes the Debian package of a build into a folder of the package tests, once per test run:
# make-deb.sh <cpack> <build folder> <output folder>. Status 77 (skipped) without dpkg's tools.
set -eu
command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null || {
    echo "dpkg-deb or dpkg-shlibdeps is not installed (dpkg-dev)"
    exit 77
}
rm -rf "$3"
exec "$1" -G DEB --config "$2/CPackConfig.cmake" -B "$3"
