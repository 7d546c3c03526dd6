// SPDX-License-Identifier: AGPL-3.0-or-later
// The interface a port component module offers on POSIX hosts, as
// docs/PORT_COMPONENT.md describes it. C linkage: the host loads the module
// with dlopen and finds these by name.
#ifndef PORT_COMPONENT_PEXA_PORT_COMPONENT_H_
#define PORT_COMPONENT_PEXA_PORT_COMPONENT_H_

#include <stdint.h>

#if defined(__GNUC__)
#define PEXA_PORT_EXPORT __attribute__((visibility("default")))
#else
#define PEXA_PORT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PexaPortValue {
  int32_t type;     /* 0 empty, 2 = 16-bit integer, 8 = string */
  int16_t integer;  /* when type == 2 */
  const char* text; /* when type == 8: UTF-8, NUL-terminated; a result's text is owned by
                       the component and stays valid until the next call on that object */
} PexaPortValue;

PEXA_PORT_EXPORT void* PexaPortCreate(const char* clsid);
PEXA_PORT_EXPORT int32_t PexaPortInvoke(void* object, int32_t dispid, const PexaPortValue* args,
                                        int32_t arg_count, PexaPortValue* result, char* error,
                                        uint32_t error_size);
PEXA_PORT_EXPORT void PexaPortRelease(void* object);

#ifdef __cplusplus
}
#endif

#endif  // PORT_COMPONENT_PEXA_PORT_COMPONENT_H_
