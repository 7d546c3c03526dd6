// SPDX-License-Identifier: AGPL-3.0-or-later
// Private to platform/: what the POSIX dynamic libraries' portable code
// takes from the file of its own system (dynamic_library_linux.cpp).
#ifndef PLATFORM_INTERNAL_DYNAMIC_LIBRARY_SUPPORT_H_
#define PLATFORM_INTERNAL_DYNAMIC_LIBRARY_SUPPORT_H_

namespace platform {

// Keeps the libraries that loaded `module` lists as needed for the rest of
// the process, so that the next load of the module does not load them all
// again; the module itself still goes at its last release. Only speed is at
// stake: a failure keeps nothing.
void KeepDependenciesResident(void* module) noexcept;

// Whether `symbol`, found through `module`, is the module's own export and
// not one of a library it depends on.
bool IsOwnSymbol(void* module, void* symbol);

}  // namespace platform

#endif  // PLATFORM_INTERNAL_DYNAMIC_LIBRARY_SUPPORT_H_
