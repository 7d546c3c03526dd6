// SPDX-License-Identifier: AGPL-3.0-or-later
#include "test_port_logic.h"

#include <cstdio>
#include <cstdlib>

namespace test_port {
namespace {

// An unset variable and an empty one read the same. The environment is read on each call, so a
// test can turn a knob between two calls.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

// Without a path, or when the file cannot be opened, the line is dropped silently.
void Log(const std::string& line) {
  const std::string path = Variable("PEXA_TEST_PORT_LOG");
  if (path.empty()) return;
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return;
  std::fputs((line + "\n").c_str(), file);
  std::fclose(file);
}

// Names one call, compared whole, so only one kind of call fails at a time.
bool Fails(const std::string& call) { return Variable("PEXA_TEST_PORT_FAIL") == call; }

std::string FailureText(const std::string& call) { return "test port: " + call + " failed"; }

// Unset means 1; "0" gives 0, as does text without a leading number.
int DetectAnswer() {
  const std::string text = Variable("PEXA_TEST_PORT_DETECT");
  return text.empty() ? 1 : std::atoi(text.c_str());
}

bool DetectAnswersWrongType() { return Variable("PEXA_TEST_PORT_WRONG") == "detect"; }

// The first matching entry wins, and an unlisted printer gets "". In "QuillA=/a|QuillB=/b" the
// first entry ends at 9 and the next starts at 10.
std::string FolderOf(const std::string& printer) {
  const std::string table = Variable("PEXA_TEST_PORT_FOLDERS");
  size_t start = 0;
  while (start <= table.size()) {
    size_t end = table.find('|', start);
    if (end == std::string::npos) end = table.size();
    const std::string entry = table.substr(start, end - start);
    const size_t equals = entry.find('=');
    if (equals != std::string::npos && entry.substr(0, equals) == printer) {
      return entry.substr(equals + 1);
    }
    start = end + 1;
  }
  return "";
}

}  // namespace test_port
