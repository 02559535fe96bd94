#!/usr/bin/env bash
# Builds libpsl and libcurl for 64-bit Windows from Debian's source packages:
#   scripts/windows/build-curl.sh SRC_DIR PREFIX
# SRC_DIR holds the .dsc files (and what they name) of libpsl and curl; both
# go into PREFIX as static libraries with their headers, CMake package files
# and pkg-config files. libcurl speaks http and https only, through the
# system's TLS (Schannel), with the threaded resolver; libpsl carries the
# public-suffix list built in (from Debian's publicsuffix package), so nothing
# is read at run time and no IDN library is needed: the cookie jar only asks
# whether a lower-case name is a public suffix.
# PREFIX/.complete is written last: a PREFIX without it is built afresh.
# Needs: the MinGW-w64 posix compilers, cmake, ninja, python3, dpkg-source
# (dpkg-dev) and publicsuffix.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 SRC_DIR PREFIX" >&2
  exit 2
fi
src_dir=$(realpath "$1")
prefix=$(realpath -m "$2")
host=x86_64-w64-mingw32
cc=$host-gcc-posix
ar=$host-ar
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/mingw-w64-x86_64.cmake
psl_list=/usr/share/publicsuffix/public_suffix_list.dat
jobs=${QUORVEL_JOBS:-$(nproc)}

if [ -e "$prefix/.complete" ]; then
  echo "libcurl and libpsl for Windows: already in $prefix"
  exit 0
fi

one_dsc() {
  local found=("$src_dir"/$1_*.dsc)
  if [ ${#found[@]} -ne 1 ] || [ ! -e "${found[0]}" ]; then
    echo "$0: expected one $1 source package (.dsc) in $src_dir" >&2
    exit 1
  fi
  echo "${found[0]}"
}
psl_dsc=$(one_dsc libpsl)
curl_dsc=$(one_dsc curl)
for tool in "$cc" cmake ninja python3 dpkg-source; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done
[ -r "$psl_list" ] || { echo "$0: $psl_list is missing (Debian package publicsuffix)" >&2; exit 1; }

rm -rf "$prefix"
mkdir -p "$prefix"/{include,lib/pkgconfig,lib/cmake/libpsl}
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-curl.XXXXXX")
trap 'rm -rf "$work"' EXIT

# --- libpsl -----------------------------------------------------------------
# Two C files: built here directly rather than through its meson build, which
# the Linux phases would otherwise need installed too.
dpkg-source --no-check -x "$psl_dsc" "$work/psl" >/dev/null
psl_version=$(grep -o '^[0-9]*\.[0-9]*\.[0-9]*' "$work/psl/version.txt")
IFS=. read -r psl_major psl_minor psl_patch <<<"$psl_version"
psl_number=$(printf '0x%02x%02x%02x' "$psl_major" "$psl_minor" "$psl_patch")
sed -e "s/@LIBPSL_VERSION@/$psl_version/" -e "s/@LIBPSL_VERSION_MAJOR@/$psl_major/" \
    -e "s/@LIBPSL_VERSION_MINOR@/$psl_minor/" -e "s/@LIBPSL_VERSION_PATCH@/$psl_patch/" \
    -e "s/@LIBPSL_VERSION_NUMBER@/$psl_number/" \
    "$work/psl/include/libpsl.h.in" >"$prefix/include/libpsl.h"
if grep -q '@[A-Z_]*@' "$prefix/include/libpsl.h"; then
  echo "$0: libpsl.h still has placeholders" >&2
  exit 1
fi
mkdir -p "$work/psl-build"
cat >"$work/psl-build/config.h" <<EOF
#define PACKAGE_VERSION "$psl_version"
#define ENABLE_BUILTIN 1
#define HAVE_STDINT_H 1
#define HAVE_UNISTD_H 1
#define HAVE_DIRENT_H 1
EOF
python3 "$work/psl/src/psl-make-dafsa" --output-format=cxx+ "$psl_list" "$work/psl-build/suffixes_dafsa.h"
for c in psl lookup_string_in_fixed_set; do
  "$cc" -O2 -std=gnu99 -DHAVE_CONFIG_H -DBUILDING_PSL -DPSL_STATIC -DPSL_DISTFILE='""' \
    -I"$work/psl-build" -I"$prefix/include" -c "$work/psl/src/$c.c" -o "$work/psl-build/$c.o"
done
"$ar" rcs "$prefix/lib/libpsl.a" "$work/psl-build/psl.o" "$work/psl-build/lookup_string_in_fixed_set.o"

cat >"$prefix/lib/pkgconfig/libpsl.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libpsl
Description: Public Suffix List C library (built-in list)
Version: $psl_version
Libs: -L\${libdir} -lpsl -lws2_32
Cflags: -I\${includedir} -DPSL_STATIC
EOF
# Relative to where it lies, so the prefix can move.
cat >"$prefix/lib/cmake/libpsl/libpsl-config.cmake" <<'EOF'
get_filename_component(_psl_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET libpsl::libpsl)
  add_library(libpsl::libpsl STATIC IMPORTED)
  set_target_properties(libpsl::libpsl PROPERTIES
    IMPORTED_LOCATION "${_psl_prefix}/lib/libpsl.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_psl_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS PSL_STATIC
    INTERFACE_LINK_LIBRARIES ws2_32)
endif()
set(libpsl_FOUND TRUE)
unset(_psl_prefix)
EOF
printf 'set(PACKAGE_VERSION "%s")\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\nif(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)\n  set(PACKAGE_VERSION_EXACT TRUE)\nendif()\n' \
  "$psl_version" >"$prefix/lib/cmake/libpsl/libpsl-config-version.cmake"

# --- libcurl ----------------------------------------------------------------
dpkg-source --no-check -x "$curl_dsc" "$work/curl" >/dev/null
cmake -S "$work/curl" -B "$work/curl-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_FIND_ROOT_PATH="/usr/$host;$prefix" \
  -DCMAKE_C_FLAGS="-DPSL_STATIC" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
  -DENABLE_MANUAL=OFF -DCURL_ENABLE_EXPORT_TARGET=ON \
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
  -DCURL_ENABLE_SSL=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=OFF \
  -DENABLE_THREADED_RESOLVER=ON -DENABLE_ARES=OFF -DENABLE_UNICODE=ON \
  -DCURL_USE_LIBPSL=ON -DLIBPSL_INCLUDE_DIR="$prefix/include" -DLIBPSL_LIBRARY="$prefix/lib/libpsl.a" \
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DENABLE_UNIX_SOCKETS=OFF \
  -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_NETRC=ON \
  -DPICKY_COMPILER=OFF >"$work/curl-configure.log" \
  || { cat "$work/curl-configure.log" >&2; exit 1; }
grep -q '^USE_LIBPSL:.*ON\|#define USE_LIBPSL 1' "$work/curl-build/CMakeCache.txt" "$work/curl-build/lib/curl_config.h" \
  || { echo "$0: libcurl was configured without libpsl" >&2; exit 1; }
cmake --build "$work/curl-build" -j"$jobs" >"$work/curl-build.log" || { tail -50 "$work/curl-build.log" >&2; exit 1; }
cmake --install "$work/curl-build" >/dev/null

# Whoever compiles against the static library through pkg-config needs to
# say so, or the headers ask for the DLL's imports.
grep -q CURL_STATICLIB "$prefix/lib/pkgconfig/libcurl.pc" \
  || sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DCURL_STATICLIB/' "$prefix/lib/pkgconfig/libcurl.pc"
touch "$prefix/.complete"
echo "libcurl and libpsl for Windows: installed in $prefix"
