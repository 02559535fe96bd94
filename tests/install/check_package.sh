#!/usr/bin/env bash
# check_package.sh SOURCE_DIR WORK_DIR [CMAKE_SETTING...]
#
# Makes the Debian package the way the README's install steps do (the
# release preset, then cpack) in a build folder of its own under WORK_DIR,
# with the given settings added (a compiler launcher, the libcurl folder the
# calling build found), and judges it as a packager would: lintian reports
# no error nor warning and no hardening flag missing, the copyright file
# names the licence that the AppStream data names, the manual page is there,
# the helper is in /usr/libexec/quorvel/, the maintainer scripts run no
# ldconfig, and the version names the commit built.
set -euo pipefail
src=$1 work=$2
shift 2

fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work"
build=$work/build
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6
cmake -S "$src" --preset release -B "$build" "$@" >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log" >&2; fail "configure failed"; }
cmake --build "$build" -j"$jobs" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; fail "build failed"; }
grep -q '^QUORVEL_BUILD_TESTS:BOOL=OFF$' "$build/CMakeCache.txt" || fail "the release build builds the tests"
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" || fail "the release build is no Release build"

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$build"/quorvel_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single quorvel_*.deb: ${debs[*]}"
deb=${debs[0]}

# Errors and warnings fail; of the informational tags, a missing hardening
# flag does.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/deps.sh installs it)"
rc=0
lintian -I --pedantic --fail-on error "$deb" >"$work/lintian.log" 2>&1 || rc=$?
cat "$work/lintian.log"
[ $rc -le 1 ] || fail "lintian could not check $deb (exit status $rc)"
if [ $rc -ne 0 ] || grep -E '^(E|W): |^I: .*hardening-' "$work/lintian.log" >/dev/null; then
  fail "lintian finds fault with $deb"
fi

root=$work/root
rm -rf "$root" "$work/control"
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"

# The licence: the AppStream data's SPDX identifier, and the same licence as
# Debian's copyright format names it for every file of the project.
metainfo=$(ls "$root"/usr/share/metainfo/*.metainfo.xml)
spdx=$(sed -n 's:.*<project_license>\(.*\)</project_license>.*:\1:p' "$metainfo")
case $spdx in
  GPL-3.0-or-later) dep5=GPL-3+ ;;
  GPL-3.0-only) dep5=GPL-3 ;;
  *) fail "the AppStream data names no free licence of ours: '$spdx'" ;;
esac
copyright=$root/usr/share/doc/quorvel/copyright
[ -f "$copyright" ] || fail "no /usr/share/doc/quorvel/copyright"
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "the copyright file is not in Debian's machine-readable format"
project=$(awk -v RS= '/^Files: \*\n/' "$copyright" | sed -n 's/^License: //p')
[ "$project" = "$dep5" ] || fail "the copyright file gives the project '$project', the AppStream data '$spdx'"
grep -q '/usr/share/common-licenses/GPL-3' "$copyright" || fail "the copyright file does not point to the licence's text"
cmp -s "$src/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not the GPL's text"
# The embedded libcurl, where the build has one, with curl's own licence.
if [ -f "$root/usr/share/lintian/overrides/quorvel" ] && grep -q 'embedded-library curl' "$root/usr/share/lintian/overrides/quorvel"; then
  awk -v RS= '/quorvel_http\.so/' "$copyright" | grep -q '^License: curl$' \
    || fail "the copyright file does not give the embedded libcurl's licence"
fi

# The manual page, as man reads it.
page=$root/usr/share/man/man1/quorvel.1.gz
[ -f "$page" ] || fail "no manual page quorvel(1)"
text=$(MANWIDTH=80 man -l "$page" 2>&1)
for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES; do
  grep -q "^$section\$" <<<"$text" || fail "the manual page has no $section section"
done

# The helper beside no library, where the program looks for it.
if [ -n "$(find "$root/usr/lib" -name quorvel_webengine.so)" ]; then
  [ -x "$root/usr/libexec/quorvel/quorvel-webview" ] || fail "the helper is not in /usr/libexec/quorvel/"
  [ -z "$(find "$root/usr/lib" -name quorvel-webview)" ] || fail "a helper is left under /usr/lib"
fi

for script in preinst postinst prerm postrm; do
  if [ -f "$work/control/$script" ] && grep -q ldconfig "$work/control/$script"; then
    fail "$script runs ldconfig"
  fi
done

# The version tells this commit's build from others.
if commit=$(git -C "$src" rev-parse --short=7 HEAD 2>/dev/null); then
  version=$(dpkg-deb -f "$deb" Version)
  [[ $version == *"$commit"* ]] || fail "version $version does not name commit $commit"
  zcat "$root/usr/share/doc/quorvel/changelog.gz" | head -1 | grep -qF "quorvel ($version)" \
    || fail "the changelog's entry is not for version $version"
fi
echo "package $deb passes"
