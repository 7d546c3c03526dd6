// SPDX-License-Identifier: AGPL-3.0-or-later
/* openjpeg 2.5.0's opj_config.h for the mingw-w64 i686 build, written from
   its CMake template: Ghostscript's makefiles compile openjpeg without
   running openjpeg's own CMake. */
#define OPJ_HAVE_STDINT_H 1

#define OPJ_VERSION_MAJOR 2
#define OPJ_VERSION_MINOR 5
#define OPJ_VERSION_BUILD 0
