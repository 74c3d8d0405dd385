// The serving operations of commands and events that other parts of the program
// provide (documents, sign-in, the launch step). Each is installed at start-up by its
// own code; until one is, the dispatcher answers its command as unknown
// ("Command NAME not found") and the event goes to the shell's default.
#pragma once
#include <functional>
#include <string>

#include "shell/app.h"

namespace app {

struct CommandHooks {
  // On the main thread: the text of the window's notebook file ("" when it has none),
  // or the error text.
  std::function<shell::Result<std::string>(shell::Window&)> load;
  // On a task: the path written ("" when the dialog was cancelled), or the error text.
  std::function<shell::Result<std::string>(shell::Window&, const std::string& notebook)> save;
  std::function<shell::Result<std::string>(shell::Window&, const std::string& notebook)> save_as;
  // On the main thread.
  std::function<void(shell::Window&, const std::string& key)> signin;
};

// The process's hooks. Filled before the application runs; read-only afterwards.
CommandHooks& command_hooks();

// The handlers of run, menu and window events, installed by the launch step's code.
struct EventHooks {
  shell::RunHandler run_event;
  shell::MenuHandler menu_event;
  shell::WindowEventHandler window_event;
};

EventHooks& event_hooks();

}  // namespace app
