#!/usr/bin/env bash
# Checks the Debian package `make package` built: lints it, installs it with apt, runs the
# programs from their installed paths (the window without a display), validates the desktop
# entry and looks for every installed piece, then removes the package again (also an orvix
# package that was installed before: run it on a build or CI machine).
# Usage: tools/check_package.sh [PACKAGE.deb]   (default: the one orvix_*.deb in build/)
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "check_package: FAIL: $*" >&2
  exit 1
}

arch=$(dpkg --print-architecture)
if [ $# -ge 1 ]; then
  deb=$1
else
  shopt -s nullglob
  debs=(build/orvix_*_"$arch".deb)
  shopt -u nullglob
  [ ${#debs[@]} -eq 1 ] || fail "expected one build/orvix_*_$arch.deb, found ${#debs[@]} (run make package)"
  deb=${debs[0]}
fi
[ -f "$deb" ] || fail "$deb: no such file"
deb=$(realpath "$deb")
for tool in lintian desktop-file-validate apt-get; do
  command -v "$tool" >/dev/null || fail "$tool is missing (bash tools/setup.sh installs it)"
done
version=$(dpkg-deb --field "$deb" Version)

echo "check_package: lintian $deb"
lintian --fail-on error --display-level '>=warning' "$deb" || fail "lintian found errors in $deb"

as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
installed=0
remove_package() {
  rm -f "${errors:-}"
  if [ "$installed" -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get remove -y -qq orvix >/dev/null ||
      echo "check_package: apt-get remove orvix failed" >&2
  fi
}
trap remove_package EXIT
installed=1
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "$deb" ||
  fail "apt-get install $deb failed"

for path in /usr/bin/orvix /usr/bin/orvix-cli /usr/bin/orvix-sim \
  /usr/share/man/man1/orvix.1.gz /usr/share/man/man1/orvix-cli.1.gz \
  /usr/share/man/man1/orvix-sim.1.gz /usr/share/applications/orvix.desktop \
  /usr/share/icons/hicolor/scalable/apps/orvix.svg /usr/lib/udev/rules.d/60-orvix-serial.rules \
  /usr/share/doc/orvix/copyright /usr/share/doc/orvix/changelog.gz; do
  [ -f "$path" ] || fail "$path is not installed"
done

# Each program from its installed path, so a missing library or a build-tree path shows here.
errors=$(mktemp)
check_output() { # expected-text command...
  local expected=$1 out
  shift
  out=$("$@" 2>"$errors") || fail "$* exited with $?: $out$(cat "$errors")"
  [[ $out == *"$expected"* ]] || fail "$* printed no '$expected': $out$(cat "$errors")"
  echo "check_package: $* -> ${out%%$'\n'*}"
}
check_output "orvix-cli $version" /usr/bin/orvix-cli --version
check_output "orvix-sim $version" /usr/bin/orvix-sim --version
check_output "--sim" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/orvix --help

desktop-file-validate /usr/share/applications/orvix.desktop ||
  fail "desktop-file-validate rejects /usr/share/applications/orvix.desktop"

trap - EXIT
rm -f "$errors"
installed=0
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get remove -y -qq orvix >/dev/null ||
  fail "apt-get remove orvix failed"
[ ! -e /usr/bin/orvix-cli ] || fail "/usr/bin/orvix-cli is still there after apt-get remove"
echo "check_package: PASS $deb"
