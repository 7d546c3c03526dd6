// SPDX-License-Identifier: AGPL-3.0-or-later
/* openjpeg 2.5.0's opj_config_private.h for the mingw-w64 i686 build,
   written from its CMake template. mingw-w64 has <malloc.h> and
   _aligned_malloc, and is little-endian; no fseeko/posix_memalign, so
   _POSIX_C_SOURCE stays unset. */
#define OPJ_HAVE_INTTYPES_H 1

#define OPJ_PACKAGE_VERSION "2.5.0"

#define OPJ_HAVE_MALLOC_H
#define OPJ_HAVE__ALIGNED_MALLOC
