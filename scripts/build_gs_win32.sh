#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the Ghostscript library for Windows from Debian 12's own source
# packages, with mingw-w64: build_gs_win32.sh [--cached] [i686|x86_64] makes
# build/gs-win32/gsdll32.dll (i686, the default) or build/gs-win64/gsdll64.dll
# (x86_64), with the source tree's Resource/ and lib/ beside it. The product
# loads it under Wine as it loads the library of a Windows Ghostscript
# install.
#
# The library has the ABI of the library users install: on 32-bit Windows
# gsapi_* and the callbacks are __stdcall, exported under undecorated names;
# and it needs no libgcc or winpthread DLL. Only what a G4 conversion of a PDF needs is
# built: the PostScript and PDF interpreters and the tiffg4 (plus tiffg3
# and bbox) devices.
#
# The result is cached, keyed by the source versions, this script and the
# files in scripts/gs_win32/: a second run finds build/gs-winNN/stamp, or a
# copy under ${XDG_CACHE_HOME:-~/.cache}/pexa/gs-winNN-KEY/ that a fresh
# clone on the same machine reuses. Sources and intermediate builds live in
# build/gs-winNN-src; the full output goes to build/gs-winNN/build.log.
# Needs root only to fetch sources (apt-get source needs no root, but the
# deb-src entry from install_deps.sh must be there).
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/lib.sh"

# The exact source packages. Bookworm's point-release versions: the mirror
# here serves no source from bookworm-security.
sources=(
  ghostscript=10.0.0~dfsg-11+deb12u8
  zlib=1:1.2.13.dfsg-1
  libjpeg-turbo=1:2.1.5-2
  lcms2=2.14-2+deb12u1
  tiff=4.5.0-6+deb12u4
  freetype=2.12.1+dfsg-5+deb12u4
  jbig2dec=0.19-3
  openjpeg2=2.5.0-2+deb12u3
  libpng1.6=1.6.39-2+deb12u5
)
# --cached: only what is built already; exits 3 when there is nothing.
cached_only=0
if [ "${1:-}" = --cached ]; then
  cached_only=1
  shift
fi
arch=${1:-i686}
case $arch in
  i686) bits=32 stdcall=(-DGSDLLAPI=__stdcall -DGSDLLCALL=__stdcall) ;;
  x86_64) bits=64 stdcall=() ;;
  *) echo "usage: build_gs_win32.sh [--cached] [i686|x86_64]" >&2; exit 2 ;;
esac
host=$arch-w64-mingw32
cc=$host-gcc-posix
here=$PEXA_ROOT/scripts/gs_win32
name=gs-win$bits
dll=gsdll$bits.dll
out=$PEXA_BUILD_ROOT/$name
work=$PEXA_BUILD_ROOT/$name-src
toolchain=$here/toolchain-$arch.cmake
log=$out/build.log
jobs=$PEXA_JOBS

die() {
  echo "build_gs_win32: $*" >&2
  exit 1
}

[ $# -le 1 ] || { echo "usage: build_gs_win32.sh [--cached] [i686|x86_64]" >&2; exit 2; }
command -v "$cc" >/dev/null || die "$cc is missing (package g++-mingw-w64-${arch/_/-}-posix; run scripts/install_deps.sh)"

# The key: what is built from (versions), how (this script, its helper
# files) and with which compiler.
key=$({
  printf '%s\n' "${sources[@]}"
  cat "${BASH_SOURCE[0]}" "$here"/*
  "$cc" --version | head -n 1
} | sha256sum | cut -c1-16)
cache=${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/pexa/$name-$key
result_files=("$dll" Resource lib)

complete() {
  [ -f "$1/$dll" ] && [ -d "$1/Resource/Init" ] && [ -d "$1/lib" ] &&
    [ "$(cat "$1/stamp" 2>/dev/null)" = "$key" ]
}

if complete "$out"; then
  echo "$name: up to date ($key): $out/$dll"
  exit 0
fi
if complete "$cache"; then
  rm -rf "$out"
  mkdir -p "$out"
  cp -a "${result_files[@]/#/$cache/}" "$cache/stamp" "$out/"
  echo "$name: copied from the cache $cache"
  exit 0
fi

if [ "$cached_only" -eq 1 ]; then
  echo "$name: not built yet ($key); bash scripts/build.sh $name builds it"
  exit 3
fi

rm -rf "$out"
mkdir -p "$out" "$work"
: >"$log"
start=$SECONDS
step_name=
# Every step's output goes to the log; a failure names the step and shows
# the end of the log.
on_error() {
  local rc=$?
  # A failing subshell leaves the report to the main shell.
  [ "$BASH_SUBSHELL" -eq 0 ] || exit "$rc"
  {
    echo "build_gs_win32: FAILED at step '$step_name' (exit $rc); last lines of $log:"
    tail -n 40 "$log"
    echo "build_gs_win32: FAILED at step '$step_name'; full log: $log"
  } >&4
  exit 1
}
set -E  # functions and subshells report through the trap too
trap on_error ERR
exec 3>&1 4>&2 >>"$log" 2>&1 </dev/null

echo "$name: building (key $key), log $log" >&3
# step prints to the terminal, the rest to the log.
step() {
  step_name=$1
  printf '  %-28s (%ds)\n' "$1" $((SECONDS - start)) >&3
  printf '\n==== %s\n' "$1"
}
dsc_of() {  # dsc_of NAME=VERSION: its .dsc file (whose name has no epoch)
  local name=${1%%=*} version=${1#*=}
  echo "$dl/${name}_${version#*:}.dsc"
}
unpack() {  # unpack FOLDER NAME=VERSION...: each source into FOLDER/NAME
  local s
  for s in "${@:2}"; do dpkg-source -x "$(dsc_of "$s")" "$1/${s%%=*}"; done
}

step "fetch sources"
dl=$work/dl
mkdir -p "$dl"
wanted=()
for s in "${sources[@]}"; do
  [ -f "$(dsc_of "$s")" ] || wanted+=("$s")
done
if [ ${#wanted[@]} -gt 0 ]; then
  (cd "$dl" && apt-get source --download-only -q "${wanted[@]}") ||
    { echo "apt-get source failed: is the deb-src entry there (scripts/install_deps.sh)?"; false; }
fi

# The libraries that Ghostscript links from outside its tree, static, in
# one prefix. Kept apart with a key of their own: a change to the
# Ghostscript steps below does not build them again.
prefix=$work/prefix
export PEXA_GS_PREFIX=$prefix
cmake_dep() {
  local dir=$1
  shift
  cmake -S "$dir" -B "$dir/_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_TOOLCHAIN_FILE=$toolchain" "-DCMAKE_INSTALL_PREFIX=$prefix" \
    -DBUILD_SHARED_LIBS=OFF "-DCMAKE_INSTALL_LIBDIR=$prefix/lib" "$@"
  cmake --build "$dir/_build" -j "$jobs"
  cmake --install "$dir/_build"
}
build_deps() {
  local deps=$work/src-deps
  local zlib_args=("-DZLIB_LIBRARY=$prefix/lib/libz.a" "-DZLIB_INCLUDE_DIR=$prefix/include")
  rm -rf "$deps" "$prefix"
  mkdir -p "$deps" "$prefix/lib" "$prefix/include"
  step "unpack the libraries' sources"
  unpack "$deps" "${dep_sources[@]}"

  step "zlib"
  (cd "$deps/zlib" && CHOST=$host CC=$cc AR=$host-ar RANLIB=$host-ranlib \
    ./configure --static "--prefix=$prefix" && make -j "$jobs" libz.a && make install)

  step "libjpeg-turbo"
  cmake_dep "$deps/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF

  step "lcms2"
  (cd "$deps/lcms2" && ./configure "--host=$host" "CC=$cc" "--prefix=$prefix" \
    --disable-shared --enable-static --without-jpeg --without-tiff --without-zlib &&
    make -j "$jobs" -C src && make -C src install && make -C include install &&
    make install-pkgconfigDATA)

  step "tiff"
  cmake_dep "$deps/tiff" "${zlib_args[@]}" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
    -Dtiff-docs=OFF -Dcxx=OFF -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF \
    -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF -Dzlib=ON

  step "freetype"
  cmake_dep "$deps/freetype" "${zlib_args[@]}" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_BZIP2=ON
  rm -rf "$deps"
}
dep_sources=("${sources[@]:1:5}")
deps_key=$({
  printf '%s\n' "${dep_sources[@]}"
  declare -f build_deps cmake_dep
  cat "$toolchain"
  "$cc" --version | head -n 1
} | sha256sum | cut -c1-16)
if [ "$(cat "$prefix/stamp" 2>/dev/null)" = "$deps_key" ]; then
  step "libraries: built before ($deps_key)"
else
  build_deps
  echo "$deps_key" >"$prefix/stamp"
fi

step "unpack Ghostscript's sources"
src=$work/src
rm -rf "$src"
mkdir -p "$src"
unpack "$src" "${sources[0]}" "${sources[@]:6}"

step "ghostscript: prepare"
gs=$src/ghostscript
# Built by Ghostscript's own makefiles from inside its tree.
mv "$src/jbig2dec" "$gs/jbig2dec"
mv "$src/openjpeg2" "$gs/openjpeg"
mv "$src/libpng1.6" "$gs/libpng"
cp "$here/opj_config.h" "$here/opj_config_private.h" "$gs/openjpeg/src/lib/openjp2/"
# edit FILE SED-SCRIPT CHECK: an edit that must show in FILE afterwards
# (grep -F CHECK), so that a changed source fails here, not later.
edit() {
  sed -i "$2" "$1"
  grep -qF -- "$3" "$1" || { echo "edit of $1 did not take: $2"; false; }
}
# (1) The recursive configure for the build machine's tools asks for PDF
# support and so fails on "No JBIG2 decoder" (Debian fixes configure.ac
# only, and regenerates configure, which this build does not).
edit "$gs/configure" 's/--enable-auxtools_only --disable-hidden-visibility/--enable-auxtools_only --without-pdf --disable-hidden-visibility/' \
  '--enable-auxtools_only --without-pdf'
# (2) Its freetype check wants FREETYPE_PATCH >= 2, which 2.12.1 is not.
edit "$gs/configure" 's/#if FREETYPE_PATCH < 2/#if FREETYPE_MINOR == 4 \&\& FREETYPE_PATCH < 2/' \
  '#if FREETYPE_MINOR == 4 && FREETYPE_PATCH < 2'
# (3) jbig2.h's empty "#define inline" turns mingw's inline CRT functions
# into duplicate definitions.
edit "$gs/jbig2dec/jbig2.h" 's/^#define inline$/#define inline __inline__/' \
  '#define inline __inline__'
# (4) openjpeg 2.5.0 added the HT decoder, which its makefile lacks.
# shellcheck disable=SC2016  # make's $(...), not the shell's
edit "$gs/base/openjpeg.mak" \
  's/^\(\t\$(OPEN_JPEG_OBJ)\$(OPEN_JPEG_PREFIX)\)t1\.\$(OBJ)\(.*\)$/&\n\1ht_dec.$(OBJ)\2/' \
  'ht_dec.$(OBJ)'
cat >>"$gs/base/openjpeg.mak" <<'EOF'

$(OPEN_JPEG_OBJ)$(OPEN_JPEG_PREFIX)ht_dec.$(OBJ) : $(OPEN_JPEG_SRC)ht_dec.c $(open_jpeg_HDRS) $(OPEN_JPEG_DEP)
	$(OPEN_JPEG_CC) $(OPEN_JPEG_O)ht_dec.$(OBJ) $(C_) $(OPEN_JPEG_SRC)ht_dec.c
EOF
# (5) The POSIX platform layer that the mingw build uses calls setenv,
# which the Windows C runtime has not (the 64-bit link fails on it). It
# only pins the time zone for SOURCE_DATE_EPOCH, which no conversion sets.
edit "$gs/base/gp_unix.c" 's/setenv("TZ", "UTC", 1);/\/* no setenv on Windows *\//' \
  '/* no setenv on Windows */'

step "ghostscript: configure"
(cd "$gs" && env PKGCONFIG=pkg-config PKG_CONFIG=pkg-config "PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig" \
  "CC=$cc" "CPPFLAGS=-I$prefix/include" "LDFLAGS=-L$prefix/lib" LIBS=-lz \
  ./configure "--host=$host" --build=x86_64-linux-gnu --with-system-libtiff \
  --with-drivers=tiffg4,tiffg3,bbox --disable-contrib --without-x --disable-cups --disable-gtk \
  --disable-fontconfig --disable-dbus --without-libidn --without-libpaper --without-ijs \
  --without-pdftoraster --without-urf --without-cal --without-pcl --without-xps --without-gpdl \
  --without-tesseract)

step "ghostscript: compile (make so)"
# The Windows ABI: on 32-bit, __stdcall entry points and callbacks,
# exported without the @N decoration; libgcc linked in. _Windows stays
# undefined: its block in iapi.h would reset GSDLLAPI for MinGW. gsc.exe,
# which make so links last, fails against the --kill-at import library;
# the library itself is complete by then.
(cd "$gs" && make -j "$jobs" so XCFLAGS="${stdcall[*]}" \
  XLDFLAGS="-Wl,--kill-at -static-libgcc -static") || true
built=$gs/sobin/libgs-10.dll
[ -f "$built" ] || { echo "no $built after make so"; false; }

step "check the library"
exports=$("$host-objdump" -p "$built")
for fn in gsapi_new_instance gsapi_init_with_args gsapi_exit gsapi_delete_instance gsapi_set_stdio; do
  grep -qE "^[[:space:]]*\[[[:space:]]*[0-9]+\] $fn\$" <<<"$exports" ||
    { echo "export $fn missing or decorated"; false; }
done
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$exports" | sort -u)
echo "imports: $imports"
if grep -qiE 'libgcc|winpthread|libstdc|zlib|libtiff|libjpeg|freetype|lcms' <<<"$imports"; then
  echo "the library needs a DLL that Windows does not have: $imports"
  false
fi

step "install"
cp "$built" "$out/$dll"
cp -a "$gs/Resource" "$gs/lib" "$out/"
echo "$key" >"$out/stamp"
mkdir -p "${cache%/*}"
rm -rf "$cache.tmp"
mkdir -p "$cache.tmp"
cp -a "${result_files[@]/#/$out/}" "$out/stamp" "$cache.tmp/"
rm -rf "$cache"
mv "$cache.tmp" "$cache"
trap - ERR

size=$(stat -c %s "$out/$dll")
echo "$name: $out/$dll ($size bytes) in $((SECONDS - start)) s; imports: $(echo "$imports" | tr '\n' ' ')" >&3
