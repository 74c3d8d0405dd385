#include "lib/commands.h"

#include <array>
#include <exception>
#include <memory>
#include <string_view>

#include "lib/account/account.h"
#include "lib/account/credential_commands.h"
#include "lib/documents.h"
#include "lib/menu_state.h"
#include "lib/notebook_services/services.h"
#include "lib/notebook_services/run_outcome.h"
#include "lib/save.h"
#include "lib/trust.h"
#include "settings.h"
#include "shell/app.h"
#include "shell/tasks.h"

namespace app {
namespace {

using json = nlohmann::json;

// Where a command runs. Tasks may wait (dialogs, children, the network) without holding
// up the main thread; one window's writes queue so they reach its file in the order
// they were issued, a Save As and its dialog included.
enum class Runs { at_once, task, window_queue };

using Handler = void (*)(shell::Call&);
using WindowHandler = void (*)(shell::Call&, shell::Window&);

struct Row {
  std::string_view name;
  Runs runs;
  Handler handler;
};

// The calling window first: a call whose window is gone runs nothing.
template <WindowHandler serve>
void in_window(shell::Call& call) {
  auto window = call.window();
  if (!window) return call.reject(window.error());
  serve(call, *window);
}

void load_command(shell::Call& call, shell::Window& window) { call.resolve(load(window)); }

template <shell::Result<std::string> (*serve)(shell::Window&, const std::string&)>
void save_command(shell::Call& call, shell::Window& window) {
  auto notebook = call.arg_string("notebook");
  if (!notebook) return call.reject(notebook.error());
  auto path = serve(window, *notebook);
  path ? call.resolve(*path) : call.reject(path.error());
}

void set_title(shell::Window& window, std::string_view title) { set_window_title(window, std::string(title)); }
void set_mode(shell::Window& window, std::string_view mode) { set_menu_mode(window.app().menu(), mode); }
void set_theme(shell::Window& window, std::string_view theme) { set_menu_theme(window.app().menu(), theme); }
void set_pinned(shell::Window& window, std::string_view pinned) { set_menu_pinned(window.app().menu(), pinned); }
void set_hidden(shell::Window& window, std::string_view hidden) { set_menu_hidden(window.app().menu(), hidden); }

void set_window_edited_command(shell::Call& call, shell::Window& window) {
  auto edited = call.arg_bool("edited");
  if (!edited) return call.reject(edited.error());
  set_window_edited(window, *edited);
  call.resolve(nullptr);
}

// Any page may ask, with or without a window of its own.
void get_agent_origin_command(shell::Call& call) { call.resolve(json(std::string(settings::agentOrigin))); }

void get_worker_config_command(shell::Call& call, shell::Window& window) {
  try {
    call.resolve(notebook_services::get_worker_config(window.label()));
  } catch (const std::exception& failure) {
    call.reject(failure.what());
  }
}

// Enforced here, not only in the page: code in the runtime frame can send any "query" or
// "interpret" message, and the page passes those on.
bool refused_untrusted(shell::Call& call, shell::Window& window) {
  if (window_trusted(window.label())) return false;
  call.resolve(notebook_services::error_outcome(kNotTrusted));
  return true;
}

void query_command(shell::Call& call, shell::Window& window) {
  auto body = call.arg_string("body");
  if (!body) return call.reject(body.error());
  if (refused_untrusted(call, window)) return;
  call.resolve(notebook_services::query(window.label(), *body));
}

void interpret_command(shell::Call& call, shell::Window& window) {
  auto interpreter = call.arg_string("interpreter");
  if (!interpreter) return call.reject(interpreter.error());
  auto input = call.arg_string("input");
  if (!input) return call.reject(input.error());
  auto output = call.arg_string("output");
  if (!output) return call.reject(output.error());
  if (refused_untrusted(call, window)) return;
  call.resolve(notebook_services::interpret(window.label(), *interpreter, *input, *output));
}

void is_notebook_trusted_command(shell::Call& call, shell::Window& window) { call.resolve(window_trusted(window.label())); }

void trust_notebook_command(shell::Call& call, shell::Window& window) {
  auto trusted = trust_window(window.app(), window.label());
  trusted ? call.resolve(nullptr) : call.reject(trusted.error());
}

void signin_command(shell::Call& call, shell::Window& window) {
  auto key = call.arg_string("key");
  if (!key) return call.reject(key.error());
  auto signed_in = signin(window, *key);
  signed_in ? call.resolve(nullptr) : call.reject(signed_in.error());
}

// Reads the text argument `key` and hands it to `serve`; answers null once it has run.
template <void (*serve)(shell::Window&, std::string_view), const char* key>
void text_command(shell::Call& call, shell::Window& window) {
  auto value = call.arg_string(key);
  if (!value) return call.reject(value.error());
  serve(window, *value);
  call.resolve(nullptr);
}

constexpr char kTitle[] = "title", kMode[] = "mode", kTheme[] = "theme", kPinned[] = "pinned", kHidden[] = "hidden";

constexpr std::array<Row, 19> kCommands = {{
    {"load", Runs::at_once, in_window<load_command>},
    {"save", Runs::window_queue, in_window<save_command<save>>},
    {"save_as", Runs::window_queue, in_window<save_command<save_as>>},
    {"set_window_title", Runs::at_once, in_window<text_command<set_title, kTitle>>},
    {"set_window_edited", Runs::at_once, in_window<set_window_edited_command>},
    {"set_window_mode", Runs::at_once, in_window<text_command<set_mode, kMode>>},
    {"set_window_theme", Runs::at_once, in_window<text_command<set_theme, kTheme>>},
    {"set_window_pinned", Runs::at_once, in_window<text_command<set_pinned, kPinned>>},
    {"set_window_hidden", Runs::at_once, in_window<text_command<set_hidden, kHidden>>},
    {"get_agent_origin", Runs::at_once, get_agent_origin_command},
    {"get_worker_config", Runs::at_once, in_window<get_worker_config_command>},
    {"query", Runs::task, in_window<query_command>},
    {"interpret", Runs::task, in_window<interpret_command>},
    {"is_notebook_trusted", Runs::at_once, in_window<is_notebook_trusted_command>},
    // Writes the store of trusted notebooks.
    {"trust_notebook", Runs::task, in_window<trust_notebook_command>},
    // The credential store may wait on the keyring.
    {"signin", Runs::task, in_window<signin_command>},
    {"get_credential", Runs::task, in_window<get_credential_command>},
    {"set_credential", Runs::task, in_window<set_credential_command>},
    {"delete_credential", Runs::task, in_window<delete_credential_command>},
}};

// Whole name, case-sensitive: string_view equality compares the length, then the bytes.
const Row* match(std::string_view name) {
  for (auto& row : kCommands)
    if (row.name == name) return &row;
  return nullptr;
}

}  // namespace

bool dispatch_command(shell::Call&& call) {
  const Row* row = match(call.name());
  if (!row) return false;
  if (row->runs == Runs::at_once) {
    row->handler(call);
    return true;
  }
  auto held = std::make_shared<shell::Call>(std::move(call));
  auto work = [handler = row->handler, held] { handler(*held); };
  if (row->runs == Runs::window_queue)
    window_write_queue().push(held->window_label(), std::move(work));
  else
    shell::spawn_task(std::move(work));
  return true;
}

}  // namespace app
