/*
 * Supplies the default environment and ties an environment to an application. use_environment
 * moves one into shared, constant storage held by the builder as its program value, and
 * environment() looks that value up again, falling back to a single default built on first use.
 */
#include "lib/environment.h"

#include <unistd.h>

#include <any>

#include "lib/launch.h"
#include "lib/notebook_services/services.h"
#include "lib/update/autoupdate.h"
#include "menu/create_menu.h"
#include "settings.h"
#include "shell/paths.h"

namespace app {

Environment::Environment()
    : services{std::string(settings::telemetryOrigin), std::string(settings::accountApiOrigin),
               [] { return std::chrono::system_clock::now(); }},
      resolve_resource([](const std::filesystem::path& relative) { return paths::resolve_resource(relative); }),
      write([](int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }),
      build_context([] { return context::build_context(); }),
      menu_builder([](shell::App& app) { return create_menu(app); }),
      setup_hook([](shell::App& app) -> shell::Result<void> {
        notebook_services::setup_hook([&app] { start_autoupdate(app); });
        return {};
      }),
      run_handler(handle_run_event) {}

void use_environment(shell::AppBuilder& builder, Environment environment) {
  builder.set_program(std::make_shared<const Environment>(std::move(environment)));
}

const Environment& environment(const shell::App& app) {
  // The pointer form of any_cast gives null on a type mismatch instead of throwing. The type named
  // here must therefore stay exactly the one use_environment stores, const included, or the
  // default would silently be used.
  if (auto* held = std::any_cast<std::shared_ptr<const Environment>>(&app.program())) return **held;
  static const Environment program_default;
  return program_default;
}

}  // namespace app
