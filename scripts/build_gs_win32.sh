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
# It has the Windows platform layer of that library too (gp_mswin.c and its
# family, as base/winlib.mak and base/winplat.mak list them), not the POSIX
# one that configure picks for every host. Both decode the arguments from
# the ANSI code page into UTF-8; the POSIX layer then hands those UTF-8 bytes
# to the C library's ANSI fopen, so a double-byte name in code page 932 or
# 936 names some other file, while the Windows layer opens every name
# through the wide-character calls.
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
# (5) The Windows platform layer instead of the POSIX one. winlib.mak and
# winplat.mak are for nmake; their platform and thread modules are written
# out again here for GNU make, with the same files (and smd5, which the
# POSIX module brought in). The build machine's tools, mkromfs among them,
# keep the POSIX layer: they run here.
edit "$gs/base/unixhead.mak" 's/^GSPLATFORM=unix_$/GSPLATFORM=mswin32_/' 'GSPLATFORM=mswin32_'
cat >>"$gs/base/unix-aux.mak" <<'EOF'

gp_mswin_h=$(GLSRC)gp_mswin.h $(windows__h)
mswin32__=$(GLOBJ)gp_mswin.$(OBJ) $(GLOBJ)gp_wgetv.$(OBJ) $(GLOBJ)gp_wpapr.$(OBJ)\
 $(GLOBJ)gp_stdia.$(OBJ) $(GLOBJ)gp_wutf8.$(OBJ) $(GLOBJ)gp_winfs.$(OBJ)
winplat_=$(GLOBJ)gp_ntfs.$(OBJ) $(GLOBJ)gp_win32.$(OBJ) $(GLOBJ)gp_nxpsprn.$(OBJ)
winsync_=$(GLOBJ)gp_wsync.$(OBJ)
mswin32_own=$(GLOBJ)gp_mswin.$(OBJ) $(GLOBJ)gp_wgetv.$(OBJ) $(GLOBJ)gp_wpapr.$(OBJ)\
 $(GLOBJ)gp_wutf8.$(OBJ) $(GLOBJ)gp_winfs.$(OBJ) $(GLOBJ)gp_ntfs.$(OBJ) $(GLOBJ)gp_win32.$(OBJ)\
 $(GLOBJ)gp_wsync.$(OBJ)

$(GLGEN)mswin32_.dev: $(mswin32__) $(GLD)nosync.dev $(GLD)winplat.dev $(GLD)smd5.dev $(UNIX_AUX_MAK) $(MAKEDIRS)
	$(SETMOD) $(GLGEN)mswin32_ $(mswin32__)
	$(ADDMOD) $(GLGEN)mswin32_ -include $(GLD)nosync $(GLD)winplat $(GLD)smd5

$(GLD)winplat.dev: $(winplat_) $(UNIX_AUX_MAK) $(MAKEDIRS)
	$(SETMOD) $(GLD)winplat $(winplat_)

$(GLD)winsync.dev: $(winsync_) $(UNIX_AUX_MAK) $(MAKEDIRS)
	$(SETMOD) $(GLD)winsync $(winsync_)
	$(ADDMOD) $(GLD)winsync -replace $(GLD)nosync

$(mswin32_own): $(GLOBJ)%.$(OBJ): $(GLSRC)%.c $(AK) $(gp_mswin_h) $(windows__h) $(dos__h)\
 $(malloc__h) $(memory__h) $(pipe__h) $(stat__h) $(stdio__h) $(string__h) $(gx_h) $(gp_h)\
 $(gpcheck_h) $(gpmisc_h) $(gpsync_h) $(gscdefs_h) $(gserrors_h) $(gsexit_h) $(gsmemory_h)\
 $(gsstruct_h) $(gstypes_h) $(gsutil_h) $(globals_h) $(UNIX_AUX_MAK) $(MAKEDIRS)
	$(GLCC) $(GLO_)$*.$(OBJ) $(C_) $(GLSRC)$*.c
EOF
# (6) pipe_.h declares the layer's mswin_popen, which gp_mswin.c calls, for
# MSVC only, and leaves MinGW's popen on the C library's _popen, which reads
# the command in the ANSI code page; the layer holds it in UTF-8, as
# mswin_popen expects.
edit "$gs/base/pipe_.h" \
  's/^#if defined(__WIN32__) && !(defined(__MINGW32__) && __MINGW32__ == 1)$/#if defined(__WIN32__) \/* MinGW too *\//' \
  '#if defined(__WIN32__) /* MinGW too */'
# (7) gp_mswin.c's stand-in snprintf, for old MSVC, clashes with MinGW's
# own; and its _vsnprintf would not return the length that C99 promises.
edit "$gs/base/gp_mswin.c" 's/^#if defined(_MSC_VER) && _MSC_VER>=1900 /#if (defined(_MSC_VER) \&\& _MSC_VER>=1900) || defined(__MINGW32__) /' \
  '|| defined(__MINGW32__) /*'
# (8) The printer's temporary file name is zeroed and written as
# gp_file_name_sizeof (4096) bytes, into a buffer of 255.
edit "$gs/base/gp_mswin.c" 's/^char win_prntmp\[MAXSTR\];/char win_prntmp[gp_file_name_sizeof];/' \
  'char win_prntmp[gp_file_name_sizeof];'
# (9) gp_winfs.c keeps file positions in 64 bits for MSVC only, in a 32-bit
# long for MinGW, where the POSIX layer had 64: a PDF past 2 GB would break.
edit "$gs/base/gp_winfs.c" \
  '/^gs_offset_t gp_ftell_impl/,/^}/s/^#if !defined(_MSC_VER)$/#if defined(__MINGW32__)\n    return _ftelli64(strm);\n#elif !defined(_MSC_VER)/' \
  'return _ftelli64(strm);'
edit "$gs/base/gp_winfs.c" \
  '/^int gp_fseek_impl/,/^}/s/^#if !defined(_MSC_VER)$/#if defined(__MINGW32__)\n    return _fseeki64(strm, offset, origin);\n#elif !defined(_MSC_VER)/' \
  'return _fseeki64(strm, offset, origin);'
# (10) gp_mswin.c's gp_stat_impl takes MSVC's struct _stat64, where gp.h
# and every caller have struct stat: with 64-bit file offsets, MinGW's
# struct _stati64, whose times are 32-bit on i686 (the 32-bit compile fails
# on it), so _wstat64 would write past the caller's buffer. _wstati64 fills
# a struct stat on both widths.
edit "$gs/base/gp_mswin.c" \
  's/^\(int gp_stat_impl(const gs_memory_t \*mem, const char \*path, struct \)_stat64 \*buf)$/\1stat *buf)/' \
  'const char *path, struct stat *buf)'
edit "$gs/base/gp_mswin.c" 's/^    ret = _wstat64(uni, buf);$/    ret = _wstati64(uni, buf);/' \
  'ret = _wstati64(uni, buf);'

step "ghostscript: configure"
(cd "$gs" && env PKGCONFIG=pkg-config PKG_CONFIG=pkg-config "PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig" \
  "CC=$cc" "CPPFLAGS=-I$prefix/include" "LDFLAGS=-L$prefix/lib" LIBS=-lz \
  ./configure "--host=$host" --build=x86_64-linux-gnu --with-system-libtiff \
  --with-drivers=tiffg4,tiffg3,bbox --disable-contrib --without-x --disable-cups --disable-gtk \
  --disable-fontconfig --disable-dbus --without-libidn --without-libpaper --without-ijs \
  --without-pdftoraster --without-urf --without-cal --without-pcl --without-xps --without-gpdl \
  --without-tesseract)
# (11) Threads and locks from Windows itself, as in the Windows build
# (winsync), instead of none.
edit "$gs/Makefile" 's/^SYNC=nosync$/SYNC=winsync/' 'SYNC=winsync'

step "ghostscript: compile (make so)"
# The Windows ABI: on 32-bit, __stdcall entry points and callbacks,
# exported without the @N decoration; libgcc linked in. _Windows stays
# undefined: its block in iapi.h would reset GSDLLAPI for MinGW. gsc.exe,
# which make so links last, fails against the --kill-at import library;
# the library itself is complete by then. The platform layer prints
# through the spooler (winspool), which MinGW does not link by default.
(cd "$gs" && make -j "$jobs" so XCFLAGS="${stdcall[*]}" \
  XLDFLAGS="-Wl,--kill-at -static-libgcc -static" XTRALIBS=-lwinspool) || true
built=$gs/sobin/libgs-10.dll
[ -f "$built" ] || { echo "no $built after make so"; false; }

step "check the library"
# A platform module that did not take would leave the POSIX layer in, and
# the library would link and load as before.
for object in gp_mswin gp_wutf8 gp_winfs gp_ntfs gp_win32 gp_wsync; do
  [ -f "$gs/soobj/$object.o" ] || { echo "no $object.o: not the Windows platform layer"; false; }
done
for object in gp_unix gp_unifs gp_unifn; do
  [ ! -e "$gs/soobj/$object.o" ] || { echo "$object.o built: the POSIX platform layer is in"; false; }
done
# --kill-at strips the @N from the export names either way: the objects
# still show whether the entry points are __stdcall.
if [ "$arch" = i686 ]; then
  "$host-nm" "$gs/soobj/iapi.o" | grep -qE ' T _gsapi_new_instance@8$' ||
    { echo "gsapi_new_instance is not __stdcall in iapi.o"; false; }
fi
exports=$("$host-objdump" -p "$built")
for fn in gsapi_new_instance gsapi_init_with_args gsapi_exit gsapi_delete_instance gsapi_set_stdio \
  gsapi_set_poll; do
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
