// The old DLL interface (gsdll_init, gsdll_exit) laid over the interpreter
// API that current Ghostscript libraries export instead (gsapi_*).
#ifndef CONVERT_GS_API_ADAPTER_H_
#define CONVERT_GS_API_ADAPTER_H_

#include "convert/gs_library.h"
#include "platform/dynamic_library.h"

// The interpreter's code for a "quit" that ended a batch run: not a failure.
inline constexpr int kGsErrorQuit = -101;

// When `module` exports gsapi_new_instance, gsapi_set_stdio,
// gsapi_init_with_args, gsapi_exit and gsapi_delete_instance, remembers them
// and sets `*init` and `*exit` to this adapter's gsdll_init and gsdll_exit,
// which then drive that module. False, with nothing changed, when any of the
// five is missing.
//
// The adapter's gsdll_init makes one interpreter instance, hands its
// standard input and output to the callback as messages 1 and 2 and, where
// the library polls (gsapi_set_poll), its poll as message 6, keeps its error
// output to itself, and runs the arguments; a quit counts as 0. When
// it fails it ends and deletes the instance itself, so that the caller, which
// calls gsdll_exit only after a 0, leaves nothing behind. gsdll_exit ends and
// deletes the instance and returns what ending it returned; without an
// instance it returns 0.
bool BindGsApiAdapter(platform::ModuleHandle module, GsDllInitFn* init, GsDllExitFn* exit);

// Forgets a live instance without calling into it: for a run that was left
// in the middle, whose library is then unloaded as it stands.
void AbandonGsApiInstance();

// Forgets the module bound above; to be called before it is freed. An
// instance still alive is ended and deleted first, so that none outlives its
// library. Afterwards the adapter's gsdll_init fails and its gsdll_exit
// returns 0. Harmless when nothing is bound.
void UnbindGsApiAdapter();

#endif  // CONVERT_GS_API_ADAPTER_H_
