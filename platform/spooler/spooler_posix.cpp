// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: the CUPS scheduler, through libcups. libcups and the twenty-odd
// libraries it brings are loaded on the first call only, so that a
// conversion, which never asks the spooler, never maps them.
#include <cups/cups.h>
#include <dlfcn.h>

#include <mutex>

#include "platform/spooler/spooler.h"

namespace platform {
namespace {

// The calls we make, bound from the loaded library; the types come from
// libcups's own header.
struct Cups {
  decltype(&::ippNewRequest) new_request = nullptr;
  decltype(&::ippAddStrings) add_strings = nullptr;
  decltype(&::ippAddInteger) add_integer = nullptr;
  decltype(&::cupsDoRequest) do_request = nullptr;
  decltype(&::ippFirstAttribute) first_attribute = nullptr;
  decltype(&::ippNextAttribute) next_attribute = nullptr;
  decltype(&::ippGetGroupTag) group_tag = nullptr;
  decltype(&::ippGetName) name = nullptr;
  decltype(&::ippGetString) string = nullptr;
  decltype(&::ippGetStatusCode) status_code = nullptr;
  decltype(&::ippDelete) destroy = nullptr;
  decltype(&::cupsLastErrorString) last_error = nullptr;
  decltype(&::cupsSetServer) set_server = nullptr;
};

template <typename Fn>
bool Bind(void* library, const char* name, Fn* slot) {
  *slot = reinterpret_cast<Fn>(dlsym(library, name));
  return *slot != nullptr;
}

// Loaded once and kept for the process: a library with its own threads and
// caches does not come and go.
const Cups* LoadCups(std::string* why) {
  static std::once_flag once;
  static Cups cups;
  static bool bound = false;
  static std::string failure;
  std::call_once(once, [] {
    void* library = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* text = dlerror();
      failure = text != nullptr ? text : "libcups.so.2 cannot be loaded";
      return;
    }
    bound = Bind(library, "ippNewRequest", &cups.new_request) &&
            Bind(library, "ippAddStrings", &cups.add_strings) &&
            Bind(library, "ippAddInteger", &cups.add_integer) &&
            Bind(library, "cupsDoRequest", &cups.do_request) &&
            Bind(library, "ippFirstAttribute", &cups.first_attribute) &&
            Bind(library, "ippNextAttribute", &cups.next_attribute) &&
            Bind(library, "ippGetGroupTag", &cups.group_tag) &&
            Bind(library, "ippGetName", &cups.name) &&
            Bind(library, "ippGetString", &cups.string) &&
            Bind(library, "ippGetStatusCode", &cups.status_code) &&
            Bind(library, "ippDelete", &cups.destroy) &&
            Bind(library, "cupsLastErrorString", &cups.last_error) &&
            Bind(library, "cupsSetServer", &cups.set_server);
    if (!bound) failure = "libcups.so.2 lacks a call this program needs";
  });
  if (!bound) *why = failure;
  return bound ? &cups : nullptr;
}

std::string TextOf(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

Expected<std::vector<SpoolerPrinter>> EnumLocalPrinters() {
  std::string why;
  const Cups* cups = LoadCups(&why);
  if (cups == nullptr) {
    return Error::FromText(why);
  }
  // libcups keeps the scheduler it found first; forgetting it makes each
  // call follow CUPS_SERVER and the client configuration as they are now.
  cups->set_server(nullptr);
  static const char* const kAttributes[] = {"printer-name", "device-uri", "printer-make-and-model"};
  ipp_t* request = cups->new_request(IPP_OP_CUPS_GET_PRINTERS);
  cups->add_strings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                    static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
  // Local queues only: the mask picks the bits that must equal printer-type
  // (0), which leaves out classes, remote queues and discovered ones.
  cups->add_integer(request, IPP_TAG_OPERATION, IPP_TAG_ENUM, "printer-type", 0);
  cups->add_integer(
      request, IPP_TAG_OPERATION, IPP_TAG_ENUM, "printer-type-mask",
      CUPS_PRINTER_CLASS | CUPS_PRINTER_REMOTE | CUPS_PRINTER_IMPLICIT | CUPS_PRINTER_DISCOVERED);
  // Takes the request, whatever happens.
  ipp_t* response = cups->do_request(CUPS_HTTP_DEFAULT, request, "/");
  if (response == nullptr) {
    return Error::FromText(TextOf(cups->last_error()));
  }
  std::vector<SpoolerPrinter> printers;
  const ipp_status_t status = cups->status_code(response);
  if (status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND) {
    cups->destroy(response);
    return Error::FromText(TextOf(cups->last_error()));
  }
  // One group of attributes per printer, in the scheduler's order.
  SpoolerPrinter printer;
  bool in_printer = false;
  for (ipp_attribute_t* attribute = cups->first_attribute(response);;
       attribute = cups->next_attribute(response)) {
    const bool ends_group = attribute == nullptr || cups->group_tag(attribute) != IPP_TAG_PRINTER;
    if (ends_group) {
      if (in_printer && !printer.name.empty()) printers.push_back(printer);
      in_printer = false;
      printer = SpoolerPrinter{};
      if (attribute == nullptr) break;
      continue;
    }
    in_printer = true;
    const std::string name = TextOf(cups->name(attribute));
    const std::string value = TextOf(cups->string(attribute, 0, nullptr));
    if (name == "printer-name") printer.name = value;
    if (name == "device-uri") printer.port = value;
    if (name == "printer-make-and-model") printer.driver = value;
  }
  cups->destroy(response);
  return printers;
}

}  // namespace platform
