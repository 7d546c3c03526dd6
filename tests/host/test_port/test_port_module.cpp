// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: the test port component as a module of the host's contract.
#include <cstring>
#include <string>

#include "port_component/pexa_port_component.h"
#include "test_port_logic.h"

namespace {

// Answers a host's calls through C functions: one makes an Object, one picks a call by its number
// and fills in a result, one deletes the object. The test_port functions decide the answers and
// the failures. A text result points into the object's answer, so it holds only until the next
// text answer or the release.
struct Object {
  std::string answer;
};

// Copies at most size - 1 bytes and ends the text itself, as strncpy leaves a cut text
// unterminated: with size 5, "test port" becomes "test".
int32_t Fail(char* error, uint32_t size, const std::string& why) {
  if (error != nullptr && size > 0) {
    std::strncpy(error, why.c_str(), size - 1);
    error[size - 1] = '\0';
  }
  return 1;
}

}  // namespace

extern "C" void* PexaPortCreate(const char*) {
  test_port::Log("create");
  if (test_port::Fails("create")) return nullptr;
  return new Object;
}

extern "C" int32_t PexaPortInvoke(void* object, int32_t dispid, const PexaPortValue* args,
                                  int32_t arg_count, PexaPortValue* result, char* error,
                                  uint32_t error_size) {
  auto* port = static_cast<Object*>(object);
  if (dispid == 14) {
    test_port::Log("detect");
    if (test_port::Fails("detect"))
      return Fail(error, error_size, test_port::FailureText("detect"));
    if (test_port::DetectAnswersWrongType()) {
      port->answer = "1";
      *result = PexaPortValue{8, 0, port->answer.c_str()};
      return 0;
    }
    *result = PexaPortValue{2, static_cast<int16_t>(test_port::DetectAnswer()), nullptr};
    return 0;
  }
  // Another argument count or type falls through to the unknown-call failure and leaves no log
  // line.
  if (dispid == 40 && arg_count == 1 && args[0].type == 8) {
    test_port::Log(std::string("folder ") + args[0].text);
    if (test_port::Fails("folder"))
      return Fail(error, error_size, test_port::FailureText("folder"));
    port->answer = test_port::FolderOf(args[0].text);
    *result = PexaPortValue{8, 0, port->answer.c_str()};
    return 0;
  }
  return Fail(error, error_size, "test port: unknown call");
}

extern "C" void PexaPortRelease(void* object) {
  test_port::Log("release");
  delete static_cast<Object*>(object);
}
