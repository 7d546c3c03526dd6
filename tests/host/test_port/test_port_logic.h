// SPDX-License-Identifier: AGPL-3.0-or-later
// The answers of the test port component, shared by its POSIX module and
// its Windows COM server. A test chooses them through the environment
// (both servers run inside the test's process):
//   PEXA_TEST_PORT_LOG      a file that gets one line per call:
//                           "create", "detect", "folder <printer>", "release"
//   PEXA_TEST_PORT_DETECT   DetectPrinters' answer (default 1)
//   PEXA_TEST_PORT_FOLDERS  "printer=folder|printer=folder..."; others get ""
//   PEXA_TEST_PORT_FAIL     "create", "detect" or "folder": that call fails
//                           with the description "test port: <call> failed"
//   PEXA_TEST_PORT_WRONG    "detect": DetectPrinters answers a string
#ifndef TESTS_HOST_TEST_PORT_TEST_PORT_LOGIC_H_
#define TESTS_HOST_TEST_PORT_TEST_PORT_LOGIC_H_

#include <string>

namespace test_port {

void Log(const std::string& line);
bool Fails(const std::string& call);
// The description of a chosen failure.
std::string FailureText(const std::string& call);
int DetectAnswer();
bool DetectAnswersWrongType();
std::string FolderOf(const std::string& printer);

}  // namespace test_port

#endif  // TESTS_HOST_TEST_PORT_TEST_PORT_LOGIC_H_
