#!/usr/bin/env bash
# scripts/curl.sh
#
# Builds the libcurl that the HTTP module links in, from the newest curl
# source package Debian has for this release (its security fixes included),
# and prints the folder it is installed in: a static library, position
# independent, speaking http and https only through the system's OpenSSL, with
# the system's libpsl, the threaded resolver and the system's trust store
# (/etc/ssl/certs), hardened as Debian's libraries are. Debian's own libcurl
# brings some thirty libraries (GnuTLS, OpenLDAP, Kerberos, SSH, HTTP/2, three
# compressors...) that the one GET of the rates file never uses and that every
# start would load; this one needs OpenSSL and libpsl alone.
#
# Each Debian version is built once into ~/.cache/quorvel (QUORVEL_CACHE),
# curl-VERSION-linux-h, and reused while it is complete; a newer Debian version
# is built on the next run. Without a way to Debian's archive, the newest one
# already built is used. Everything but the folder goes to standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${QUORVEL_CACHE:-$HOME/.cache/quorvel}
. "$root/scripts/debian-source.sh"

# The folders' last part names the way they are built, so that a change of
# the options below builds anew: h, with Debian's hardening flags.
recipe=h
newest_built() {
  local found
  found=$(ls -d "$cache"/curl-*-linux-$recipe/.complete 2>/dev/null | sort -V | tail -1)
  [ -n "$found" ] && dirname "$found"
}

version=
if debian_source_update; then
  version=$(debian_source_version curl)
fi
if [ -z "$version" ]; then
  if built=$(newest_built); then
    echo "$0: Debian's curl sources cannot be reached; using $built" >&2
    echo "$built"
    exit 0
  fi
  echo "$0: Debian's curl source package cannot be reached, and no libcurl was built before" >&2
  exit 1
fi

prefix=$cache/curl-${version//[^A-Za-z0-9.+~-]/_}-linux-$recipe
if [ -e "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

for tool in cc cmake ninja dpkg-source dpkg-buildflags pkg-config; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done
pkg-config --exists openssl libpsl || { echo "$0: the OpenSSL and libpsl headers are missing" >&2; exit 1; }

echo "== libcurl $version from Debian's source, once, into $prefix" >&2
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-curl.XXXXXX")
trap 'rm -rf "$work"' EXIT
debian_source_fetch "$work/dl" "curl=$version"
dpkg-source --no-check -x "$(ls "$work"/dl/curl_*.dsc | head -1)" "$work/curl" >/dev/null

# Hardened as Debian builds its own libraries (fortified functions, the stack
# protector); the optimisation and debug information are the build type's.
hardening() { DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP="-g -O2" dpkg-buildflags --get "$1"; }
cflags="$(hardening CPPFLAGS) $(hardening CFLAGS)"

rm -rf "$prefix"
cmake -S "$work/curl" -B "$work/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$cflags" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
  -DENABLE_MANUAL=OFF -DCURL_ENABLE_EXPORT_TARGET=ON \
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
  -DCURL_ENABLE_SSL=ON -DCURL_USE_OPENSSL=ON \
  -DCURL_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt -DCURL_CA_PATH=/etc/ssl/certs \
  -DENABLE_THREADED_RESOLVER=ON -DENABLE_ARES=OFF -DCURL_USE_LIBPSL=ON \
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DENABLE_UNIX_SOCKETS=OFF \
  -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_NETRC=ON \
  -DPICKY_COMPILER=OFF >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log" >&2; exit 1; }
for wanted in '#define USE_OPENSSL 1' '#define USE_LIBPSL 1' '#define USE_THREADS_POSIX 1'; do
  grep -q "^$wanted" "$work/build/lib/curl_config.h" \
    || { echo "$0: libcurl was configured without '$wanted'" >&2; exit 1; }
done
cmake --build "$work/build" -j"$(nproc)" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >/dev/null
touch "$prefix/.complete"
echo "$prefix"
