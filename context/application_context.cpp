/*
 * Fills one heap-allocated ApplicationContext from compiled-in constants and hands it to start-up.
 * The default path gives build_context_on_thread a builder, which run_job calls on a new thread
 * while the starting thread waits. A constant that does not parse makes inner throw; run_job turns
 * that into a flag in the ThreadJob both threads share, and the waiting side reads it after the
 * join, then returns the context or ends the process.
 */
#include "context/application_context.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "context/window_icon.h"
#include "settings.h"

#ifndef QV_DEV_SERVER
#define QV_DEV_SERVER 0
#endif

namespace context {
namespace {

constexpr const char* kProductName = "Quorvalent Desktop";

// Returns the address as GLib writes it back after parsing, so its spelling can differ from the
// input. The view is copied first because g_uri_parse needs a terminated string, and the error
// text is copied before g_error_free releases it.
std::string parse_url(std::string_view text) {
  const std::string url(text);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::invalid_argument("not a URL: \"" + url + "\": " + message);
  }
  char* normal = g_uri_to_string(uri);
  std::string out = normal;
  g_free(normal);
  g_uri_unref(uri);
  return out;
}

WindowSettings main_window() {
  WindowSettings main;
  main.label = "main";
  main.create = true;
  main.url = "index.html";
  main.width = 0;
  main.height = 0;
  main.visible = false;
  main.focusable = false;
  main.focus = true;
  return main;
}

struct ThreadJob {
  const std::function<std::unique_ptr<const ApplicationContext>()>* build;
  std::unique_ptr<const ApplicationContext> result;
  bool failed = false;
};

void* run_job(void* data) {
  auto* job = static_cast<ThreadJob*>(data);
  // Linux allows 15 characters and a terminator here; this name has 13.
  pthread_setname_np(pthread_self(), "shell-context");
  // Nothing may leave this thread as an exception: it would end the process with an
  // abort instead of the one line and the status start-up promises.
  try {
    job->result = (*job->build)();
    // A builder that returns null counts as failed, so callers of build_context_on_thread get a
    // non-null context or no return at all.
    if (!job->result) job->failed = true;
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

[[noreturn]] void fail(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::exit(101);
}

}  // namespace

ContextConstants compiled_constants() {
  return ContextConstants{
      .version = "1.6.0",
      .devUrl = settings::devServerUrl,
      .identifier = settings::applicationIdentifier,
      .authors = settings::authors,
      .updateFeedUrl = settings::updateFeedUrl,
      .updatePublicKey = settings::updatePublicKey,
      .accountApiOrigin = settings::accountApiOrigin,
      .useDevServer = QV_DEV_SERVER != 0,
      .releaseBuild = settings::releaseBuild,
      .grants = {},
  };
}

std::unique_ptr<const ApplicationContext> inner(const AssetTable& assets) {
  return inner(assets, compiled_constants());
}

std::unique_ptr<const ApplicationContext> inner(const AssetTable& assets, const ContextConstants& constants) {
  auto context = std::make_unique<ApplicationContext>();
  Configuration& config = context->configuration;
  config.productName = kProductName;
  config.mainBinaryName = kProductName;
  config.version = std::string(constants.version);
  config.identifier = std::string(constants.identifier);
  config.windows = {main_window()};
  config.security = SecuritySettings{};

  config.build.devUrl = parse_url(constants.devUrl);
  // Pages from a local server would hand the command bridge to whatever listens on
  // that port, so a release build never does it, whatever it was asked.
  config.build.useDevServer = constants.useDevServer && !constants.releaseBuild;
  config.build.frontendDist = "../dist";

  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.bundle.externalBin = {"binaries/query"};

  nlohmann::ordered_json updater;
  updater["endpoints"] = nlohmann::ordered_json::array({std::string(constants.updateFeedUrl)});
  updater["pubkey"] = std::string(constants.updatePublicKey);
  config.plugins = nlohmann::ordered_json::object();
  config.plugins["updater"] = std::move(updater);

  // Copies only the table's spans, so the entries they point at must outlive the context.
  context->assets = std::make_unique<const EmbeddedAssets>(assets);

  context->packageInformation = PackageInformation{
      .name = kProductName,
      .version = SemVer::parse_or_throw(constants.version),
      .authors = std::string(constants.authors),
      .description = kProductName,
      .projectName = "marrowick",
  };

  // The order of these three steps matters: the table is resolved against the catalogue, and the
  // judge is made from the finished table.
  context->permissionCatalogue = build_permission_catalogue();
  context->accessTable = resolve_access_table(
      context->permissionCatalogue,
      constants.grants.empty() ? application_capabilities(constants.accountApiOrigin) : constants.grants);
  // Constructed in place, when the table already sits at its final heap address, because the judge
  // goes on referring to it.
  context->judge.emplace(context->accessTable, Judge::Options{.developerTools = !constants.releaseBuild});

  // The pixels stay where the build put them; the context only points at them.
  context->defaultWindowIcon =
      WindowIcon{std::span<const unsigned char>(kWindowIconPixels, kWindowIconBytes), kWindowIconSide, kWindowIconSide};
  return context;
}

std::unique_ptr<const ApplicationContext> build_context_on_thread(
    const std::function<std::unique_ptr<const ApplicationContext>()>& build, ThreadStarter start) {
  if (start == nullptr) start = pthread_create;
  // Lives in this stack frame, which must not be left while the thread runs; the join below
  // ensures that.
  ThreadJob job{&build, nullptr, false};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread{};
  // Skipped when the stack size was refused, so that error reaches the same check as a failed
  // start. The pthread calls return their error code, which is why strerror gets this value and
  // not errno.
  if (error == 0) error = start(&thread, &attributes, run_job, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) fail(std::string(kThreadFailedLine) + ": " + std::strerror(error));
  pthread_join(thread, nullptr);
  if (job.failed) fail(std::string(kContextFailedLine));
  // The explicit move is needed because a member of a local is not moved implicitly, and a
  // unique_ptr cannot be copied.
  return std::move(job.result);
}

std::unique_ptr<const ApplicationContext> build_context() {
  return build_context_on_thread([] { return inner(embedded_asset_table()); });
}

}  // namespace context
