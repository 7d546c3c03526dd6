// SPDX-License-Identifier: AGPL-3.0-or-later
// The application object and the entry point that drives it: the stand-in
// for the framework's application class. Exactly one object derived from
// Application exists per process; the entry point finds it, runs
// InitInstance, then ExitInstance, and ends the process.
#ifndef PLATFORM_UI_APPLICATION_H_
#define PLATFORM_UI_APPLICATION_H_

#include <string>
#include <vector>

namespace platform {

class Application {
 public:
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The whole run. Its result is not acted on: ExitInstance follows anyway.
  virtual bool InitInstance() { return false; }
  // Called once at the end of every run; its result is the exit status.
  virtual int ExitInstance() { return 0; }

  // The executable's file name without its extension: on Windows that of
  // the module's own file, on POSIX that of the first argument.
  const std::string& AppName() const { return app_name_; }

  // The arguments of the run, the program path first, as RunApplication
  // was given them.
  const std::vector<std::string>& Arguments() const { return arguments_; }

  // The framework's main-window slot; null while no window is the main one.
  void* MainWindow() const { return main_window_; }
  void SetMainWindow(void* window) { main_window_ = window; }

  // The application object of this process, or null.
  static Application* Current();

 private:
  friend int RunApplication(Application& app, const std::vector<std::string>& args);
  std::string app_name_;
  std::vector<std::string> arguments_;
  void* main_window_ = nullptr;
};

// The framework's run: names the application (AppName), hands it `args`
// (Arguments), runs
// InitInstance and ExitInstance once each, and stops OLE if it was started.
// Returns ExitInstance's result. The entry point calls it with the process's
// arguments; tests call it with their own.
int RunApplication(Application& app, const std::vector<std::string>& args);

}  // namespace platform

#endif  // PLATFORM_UI_APPLICATION_H_
