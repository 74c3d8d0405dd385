#include "lib/run.h"

#include "lib/commands.h"
#include "lib/menu_events.h"
#include "lib/unresponsive_pages.h"
#include "lib/window_events.h"
#include "lib/windows.h"
#include "shell/output.h"
#include "shell/process.h"
#include "shell/startup_trace.h"

namespace app {

int run(std::unique_ptr<shell::Backend> backend, Environment environment) {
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

  builder.set_menu_builder(environment.menu_builder)
      .add_menu_handler(handle_menu_event)
      .add_window_event_handler(handle_window_event)
      .set_setup_hook(environment.setup_hook)
      .set_command_handler(dispatch_command);
  describe_windows(builder);
  describe_unresponsive_pages(builder);

  auto context = environment.build_context();
  shell::trace_startup("context built");
  shell::RunHandler run_handler = environment.run_handler;
  use_environment(builder, std::move(environment));

  auto built = builder.build(std::move(context));
  if (!built) shell::fatal("shell: running the application failed: " + built.error());
  shell::trace_startup("application built");

  // The application lives as long as the process: tasks and threads still running when
  // the loop ends refer to it, and the stores were flushed when the program asked to exit.
  shell::App* app = built.value().release();
  return app->run(std::move(run_handler));
}

}  // namespace app
