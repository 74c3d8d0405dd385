#include "lib/run.h"

#include <glib.h>

#include "lib/update/autoupdate.h"
#include "lib/command_hooks.h"
#include "lib/commands.h"
#include "lib/documents.h"
#include "lib/launch.h"
#include "lib/notebook_services/services.h"
#include "menu/create_menu.h"
#include "shell/output.h"
#include "shell/process.h"

namespace app {

int run(std::unique_ptr<shell::Backend> backend, StartupSeams seams) {
  install_documents();
  install_event_handlers();
  shell::AppBuilder builder(std::move(backend));

  // The shell services, in this order. The updater takes its feed and key from the
  // configuration when the application is built; link opening makes the pages' outside
  // links open in the default browser.
  builder.register_service(shell::ServiceKind::Dialog)
      .register_service(shell::ServiceKind::Fs)
      .register_service(shell::ServiceKind::Http)
      .register_service(shell::ServiceKind::Opener, {{"linkOpening", true}})
      .register_service(shell::ServiceKind::Process)
      .register_service(shell::ServiceKind::Store)
      .register_service(shell::ServiceKind::Updater);
  // Writing to a child whose pipe has closed must fail with EPIPE, not end the program.
  shell::ignore_sigpipe();

  builder.set_menu_builder(seams.menu_builder ? seams.menu_builder : shell::MenuBuilder(
                                                                         [](shell::App& app) { return create_menu(app); }));
  builder.add_menu_handler([](shell::App& app, const std::string& id) {
    if (event_hooks().menu_event) event_hooks().menu_event(app, id);
  });
  builder.add_window_event_handler([](shell::Window& window, const shell::WindowEvent& event) {
    if (event_hooks().window_event) event_hooks().window_event(window, event);
  });
  builder.set_setup_hook(seams.setup_hook ? seams.setup_hook : shell::SetupHook([](shell::App& app) -> shell::Result<void> {
    notebook_services::setup_hook([&app] { start_autoupdate(app); });
    return {};
  }));
  builder.set_command_handler([](shell::Call&& call) { return dispatch_command(std::move(call)); });

  auto context = seams.build_context ? seams.build_context() : context::build_context();

  auto built = builder.build(std::move(context));
  if (!built) shell::fatal("shell: running the application failed: " + built.error());

  shell::RunHandler handler = seams.run_handler ? seams.run_handler : shell::RunHandler([](shell::App& app, shell::RunEvent& event) {
    if (event_hooks().run_event) event_hooks().run_event(app, event);
  });
  // The application lives as long as the process: tasks and threads still running when
  // the loop ends refer to it, and the stores were flushed when the program asked to exit.
  shell::App* app = built.value().release();
  return app->run(std::move(handler));
}

}  // namespace app
