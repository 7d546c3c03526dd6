// SPDX-License-Identifier: AGPL-3.0-or-later
#include "app/pexa_plugin_tiff_gr4_app.h"

// The one application object; the entry point finds it.
CPexaPluginTiffGr4App theApp;
