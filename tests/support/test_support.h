// Fixtures shared by the suite.
#ifndef TESTS_SUPPORT_TEST_SUPPORT_H_
#define TESTS_SUPPORT_TEST_SUPPORT_H_

#include <string>
#include <vector>

namespace testing_support {

// A unique folder under the system's temp folder, removed with everything in
// it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() joined with `name` by the platform's separator.
  std::string Join(const std::string& name) const;

 private:
  std::string path_;
};

// Gives each test a registry of its own: a private store on POSIX (through
// PEXA_REGISTRY_DIR), and on Windows the keys the program uses deleted
// before and after the test.
class RegistrySandbox {
 public:
  RegistrySandbox();
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;
  const std::string& folder() const { return dir_.path(); }

 private:
  void Clear();
  TempDir dir_;
};

// The message sink the test mains install: records instead of showing.
void RecordShownMessage(const std::string& caption, const std::string& text, unsigned icon);

// Messages the program showed since the last call, as "caption|text|icon".
std::vector<std::string> TakeShownMessages();

std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

// The folder that holds the running test executable.
std::string TestBinaryDir();

}  // namespace testing_support

#endif  // TESTS_SUPPORT_TEST_SUPPORT_H_
