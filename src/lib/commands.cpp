#include "lib/commands.h"

#include <array>
#include <exception>
#include <memory>
#include <string_view>

#include "lib/command_hooks.h"
#include "lib/account/credential_commands.h"
#include "lib/menu_state.h"
#include "lib/notebook_services/services.h"
#include "lib/save.h"
#include "settings.h"
#include "shell/app.h"
#include "shell/tasks.h"

namespace app {
namespace {

using json = nlohmann::json;

enum class Command {
  load, save, save_as, set_window_title, set_window_edited, set_window_mode, set_window_theme,
  set_window_pinned, set_window_hidden, get_agent_origin, get_worker_config, query, interpret, signin,
};

struct Entry {
  std::string_view name;
  Command command;
};

constexpr std::array<Entry, 14> kCommands = {{
    {"load", Command::load},
    {"save", Command::save},
    {"save_as", Command::save_as},
    {"set_window_title", Command::set_window_title},
    {"set_window_edited", Command::set_window_edited},
    {"set_window_mode", Command::set_window_mode},
    {"set_window_theme", Command::set_window_theme},
    {"set_window_pinned", Command::set_window_pinned},
    {"set_window_hidden", Command::set_window_hidden},
    {"get_agent_origin", Command::get_agent_origin},
    {"get_worker_config", Command::get_worker_config},
    {"query", Command::query},
    {"interpret", Command::interpret},
    {"signin", Command::signin},
}};

// Whole name, case-sensitive: string_view equality compares the length, then the bytes.
std::optional<Command> match(std::string_view name) {
  for (auto& entry : kCommands)
    if (entry.name == name) return entry.command;
  return std::nullopt;
}

bool is_task(Command command) {
  return command == Command::save || command == Command::save_as || command == Command::query ||
         command == Command::interpret;
}

// The serving operation is installed elsewhere; without it the command does not exist yet.
bool installed(Command command) {
  auto& hooks = command_hooks();
  switch (command) {
    case Command::load: return static_cast<bool>(hooks.load);
    case Command::save: return static_cast<bool>(hooks.save);
    case Command::save_as: return static_cast<bool>(hooks.save_as);
    case Command::signin: return static_cast<bool>(hooks.signin);
    default: return true;
  }
}

// Runs a command that answers at once, on the calling (main) thread.
void run_now(Command command, shell::Call& call) {
  auto window = call.window();
  if (!window) return call.reject(window.error());
  auto with_text = [&](const char* key, const std::function<void(const std::string&)>& serve) {
    auto value = call.arg_string(key);
    if (!value) return call.reject(value.error());
    serve(*value);
    call.resolve(nullptr);
  };
  shell::Menu* menu = call.app().menu();
  switch (command) {
    case Command::load: {
      auto text = command_hooks().load(*window);
      return text ? call.resolve(*text) : call.reject(text.error());
    }
    case Command::set_window_title:
      return with_text("title", [&](const std::string& title) { set_window_title(*window, title); });
    case Command::set_window_edited: {
      auto edited = call.arg_bool("edited");
      if (!edited) return call.reject(edited.error());
      set_window_edited(*window, *edited);
      return call.resolve(nullptr);
    }
    case Command::set_window_mode:
      return with_text("mode", [&](const std::string& mode) { set_menu_mode(menu, mode); });
    case Command::set_window_theme:
      return with_text("theme", [&](const std::string& theme) { set_menu_theme(menu, theme); });
    case Command::set_window_pinned:
      return with_text("pinned", [&](const std::string& pinned) { set_menu_pinned(menu, pinned); });
    case Command::set_window_hidden:
      return with_text("hidden", [&](const std::string& hidden) { set_menu_hidden(menu, hidden); });
    case Command::get_worker_config:
      try {
        return call.resolve(notebook_services::get_worker_config(window->label()));
      } catch (const std::exception& failure) {
        return call.reject(failure.what());
      }
    case Command::signin: {
      auto key = call.arg_string("key");
      if (!key) return call.reject(key.error());
      command_hooks().signin(*window, *key);
      return call.resolve(nullptr);
    }
    default:
      return call.reject("Command " + call.name() + " not found");
  }
}

// Runs a task command on its own task; answers when the operation ends.
void run_task(Command command, shell::Call& call) {
  auto window = call.window();
  if (!window) return call.reject(window.error());
  if (command == Command::save || command == Command::save_as) {
    auto notebook = call.arg_string("notebook");
    if (!notebook) return call.reject(notebook.error());
    auto& serve = command == Command::save ? command_hooks().save : command_hooks().save_as;
    auto path = serve(*window, *notebook);
    return path ? call.resolve(*path) : call.reject(path.error());
  }
  if (command == Command::query) {
    auto body = call.arg_string("body");
    if (!body) return call.reject(body.error());
    return call.resolve(notebook_services::query(window->label(), *body));
  }
  auto interpreter = call.arg_string("interpreter");
  if (!interpreter) return call.reject(interpreter.error());
  auto input = call.arg_string("input");
  if (!input) return call.reject(input.error());
  auto output = call.arg_string("output");
  if (!output) return call.reject(output.error());
  call.resolve(notebook_services::interpret(window->label(), *interpreter, *input, *output));
}

}  // namespace

bool dispatch_command(shell::Call&& call) {
  auto command = match(call.name());
  if (!command) return dispatch_credential_command(std::move(call));
  if (!installed(*command)) return false;
  if (*command == Command::get_agent_origin) {
    call.resolve(json(std::string(settings::agentOrigin)));
    return true;
  }
  if (!is_task(*command)) {
    run_now(*command, call);
    return true;
  }
  auto held = std::make_shared<shell::Call>(std::move(call));
  auto work = [command = *command, held] { run_task(command, *held); };
  // One window's saves reach its file in the order they were issued.
  if (*command == Command::save || *command == Command::save_as)
    window_write_queue().push(held->window_label(), std::move(work));
  else
    shell::spawn_task(std::move(work));
  return true;
}

}  // namespace app
