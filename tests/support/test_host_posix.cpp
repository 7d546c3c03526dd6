// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: a private CUPS scheduler on a unix socket of its own.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/core/environment.h"
#include "platform/core/registry.h"
#include "support/test_host.h"
#include "support/test_support.h"

// Starts a private cupsd for the test process and manages print queues in it through shell
// commands. The first call to Scheduler::Get() writes the configuration, spawns the daemon and
// waits until it answers; later calls share that instance, its socket and its folder.
// InstallPrinter writes a PPD into that folder, passes it to lpadmin and records the queue name,
// which the destructor uses to remove the queue. RegisterComponent takes a separate path and
// writes to the registry.
extern char** environ;

namespace testing_support {
namespace {

// Both halves of the registration use this string, as the value under the ProgID and as part of
// the class key's path, so they must stay identical.
constexpr char kTestPortClsid[] = "{6F1A8D2E-3B4C-4E5F-9A1B-2C3D4E5F6A7B}";

// Makes one shell word of the text. A quote inside must close the string, add an escaped quote and
// reopen it: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A command that cannot be started gives "", the same as one that prints nothing, and the exit
// status is dropped.
std::string Output(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) text += buffer;
    pclose(pipe);
  }
  return text;
}

// The scheduler of this process, stopped when the process ends. libcups
// keeps the server it found first, so one process has one scheduler.
class Scheduler {
 public:
  // A failed start is not retried: the static object stays, with running() false, for the rest of
  // the process.
  static Scheduler& Get() {
    static Scheduler scheduler;
    return scheduler;
  }
  bool running() const { return pid_ > 0; }
  const std::string& socket() const { return socket_; }
  const std::string& folder() const { return folder_; }

 private:
  Scheduler() {
    // A short folder: a unix socket's path must stay under 108 bytes.
    char pattern[] = "/tmp/pexa-cups-XXXXXX";
    // On this return folder_ is still empty and pid_ is -1, so Stop() has nothing to do.
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    socket_ = folder_ + "/cups.sock";
    for (const char* sub : {"cache", "state", "spool", "log"}) {
      std::filesystem::create_directories(folder_ + "/" + sub);
    }
    // mkdtemp makes the folder with mode 0700. Processes that run as lp, the user configured
    // below, must be able to pass through it.
    std::filesystem::permissions(folder_, std::filesystem::perms(0755));
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before cupsd reads it.
    std::ofstream(folder_ + "/cupsd.conf")
        << "Listen " << socket_ << "\nBrowsing No\nLogLevel warn\n"
        << "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
        << "  </Limit>\n</Policy>\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
    // CUPS reads these from cups-files.conf only.
    std::ofstream(folder_ + "/cups-files.conf")
        << "User lp\nGroup lp\nSystemGroup root\nFileDevice Yes\nServerRoot " << folder_
        << "\nRequestRoot " << folder_ << "/spool\nCacheDir " << folder_ << "/cache\nStateDir "
        << folder_ << "/state\nTempDir " << folder_ << "/spool\nAccessLog " << folder_
        << "/log/access_log\nErrorLog " << folder_ << "/log/error_log\nPageLog " << folder_
        << "/log/page_log\n";
    const std::string conf = folder_ + "/cupsd.conf";
    const std::string files = folder_ + "/cups-files.conf";
    // With -f cupsd stays in the foreground, so the spawned pid is the daemon itself and Stop()
    // can signal and reap it. The two path strings are named variables because argv keeps pointers
    // into them.
    const char* argv[] = {"cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, "cupsd", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return;
    // Set before the wait, so that Stop() can end the daemon if the deadline passes.
    pid_ = pid;
    // "scheduler is running" is the answer to trust; lpstat's status is not.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (Output("lpstat -h " + Quoted(socket_) + " -r").find("is running") == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) {
        Stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Set once the scheduler has answered, so a failed start leaves the variable alone. Programs
    // started later inherit it.
    platform::SetEnvironmentValue("CUPS_SERVER", socket_);
  }
  ~Scheduler() { Stop(); }

  void Stop() {
    // May run twice, after a timeout and again from the destructor; resetting pid_ keeps the
    // second call from signalling a process that was already reaped. Waiting before the folder is
    // removed keeps the daemon from writing into it meanwhile.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (!folder_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(folder_, ec);
    }
  }

  pid_t pid_ = -1;
  std::string folder_;
  std::string socket_;
};

}  // namespace

// The cheap checks come first because Scheduler::Get() has a side effect: it starts the daemon and
// can wait up to 15 seconds.
std::string TestHost::Unavailable() {
  if (geteuid() != 0) return "a private CUPS scheduler needs root";
  if (!Run("command -v cupsd") || !Run("command -v lpadmin")) return "cupsd and lpadmin missing";
  if (!Scheduler::Get().running()) return "the private CUPS scheduler did not start";
  return "";
}

// Completes the scheduler's construction before the host's own, so even a static TestHost is
// destroyed first and can still reach the daemon to remove its queues.
TestHost::TestHost() { Scheduler::Get(); }

TestHost::~TestHost() {
  const Scheduler& scheduler = Scheduler::Get();
  for (const std::string& name : printers_) {
    Run("lpadmin -h " + Quoted(scheduler.socket()) + " -x " + Quoted(name));
  }
}

// The spooler's names are UTF-8 here already.
bool TestHost::InstallPrinterUtf8(const std::string& name, const std::string& driver) {
  return InstallPrinter(name, driver);
}

bool TestHost::InstallPrinter(const std::string& name, const std::string& driver) {
  const Scheduler& scheduler = Scheduler::Get();
  if (!scheduler.running()) return false;
  // Numbered by the printers added so far: 0.ppd, then 1.ppd. A failed install does not raise the
  // count, so the next attempt overwrites its file.
  const std::string ppd = scheduler.folder() + "/" + std::to_string(printers_.size()) + ".ppd";
  std::ofstream(ppd) << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                     << "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
                     << "*PCFileName: \"TEST.PPD\"\n*Manufacturer: \"Test\"\n"
                     << "*Product: \"(" << driver << ")\"\n*ModelName: \"" << driver << "\"\n"
                     << "*ShortNickName: \"" << driver << "\"\n*NickName: \"" << driver << "\"\n"
                     << "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
                     << "*ColorDevice: False\n*DefaultColorSpace: Gray\n*FileSystem: False\n"
                     << "*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n"
                     << "*TTRasterizer: Type42\n*OpenUI *PageSize: PickOne\n"
                     << "*DefaultPageSize: Letter\n"
                     << "*PageSize Letter/Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
                     << "*CloseUI: *PageSize\n*DefaultImageableArea: Letter\n"
                     << "*ImageableArea Letter: \"0 0 612 792\"\n*DefaultPaperDimension: Letter\n"
                     << "*PaperDimension Letter: \"612 792\"\n";
  // After -p, -E enables the queue and lets it accept jobs; placed before, it would ask for
  // encryption instead. The file: device depends on FileDevice Yes in cups-files.conf.
  if (!Run("lpadmin -h " + Quoted(scheduler.socket()) + " -p " + Quoted(name) +
           " -E -v file:/dev/null -P " + Quoted(ppd))) {
    return false;
  }
  printers_.push_back(name);
  return true;
}

bool TestHost::RegisterComponent(const std::string& module_path) {
  using platform::RegistryKey;
  using platform::RegistryRoot;
  auto set_default = [](const std::string& path, const std::string& text) {
    auto key = RegistryKey::Create(RegistryRoot::kCurrentUser, path);
    // The size counts the terminating NUL, as registry strings are stored with it.
    return key && key->SetValue("", platform::kRegSz, text.c_str(),
                                static_cast<uint32_t>(text.size() + 1));
  };
  return set_default("Software\\Classes\\PexaPort.Port\\CLSID", kTestPortClsid) &&
         set_default(
             std::string("Software\\Classes\\CLSID\\") + kTestPortClsid + "\\InprocServer32",
             module_path);
}

}  // namespace testing_support
