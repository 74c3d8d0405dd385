// The application context: every setting of the application, compiled in, gathered
// once at start-up into one record from which the shell builds the application. After
// it is built it never changes and may be read from any thread.
#pragma once
#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/access_table.h"
#include "context/assets.h"
#include "context/judge.h"
#include "context/permission_catalogue.h"
#include "context/semver.h"

namespace context {

// One window the shell creates by itself at its set-up step. Unset optionals and the
// defaults here are the shell's own defaults.
struct WindowSettings {
  std::string label = "main";
  bool create = true;               // created when the application starts
  std::string url = "index.html";   // a page of our own assets
  std::optional<std::string> title; // absent: the shell's default title
  double width = 800;               // inner size, logical pixels
  double height = 600;
  bool visible = true;
  bool focusable = true;
  bool focus = true;                // focused when created
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;
  bool fullscreen = false;
  bool maximized = false;
  bool center = false;
  std::optional<double> x, y, minWidth, minHeight, maxWidth, maxHeight;
  std::optional<std::string> theme, backgroundColor, userAgent;
  bool dragDropEnabled = true;
};

struct SecuritySettings {
  std::optional<std::string> csp;      // none, release and development
  std::optional<std::string> devCsp;
  std::vector<std::pair<std::string, std::string>> headers;  // extra response headers: none
  std::vector<std::string> capabilities;                     // none: the access table decides
  bool isolationPage = false;
  bool freezePrototype = false;
  bool assetProtocol = false;  // no protocol for pages to read local files
};

struct BuildSettings {
  // The development server's address, parsed when the context is built.
  std::string devUrl;
  // Whether pages come from the development server instead of the asset table: only
  // in a build that is not a release build, and only when that build asks for it.
  bool useDevServer = false;
  std::string frontendDist = "../dist";
};

struct BundleSettings {
  std::vector<std::string> icons;         // as text; only the first is compiled in
  std::vector<std::string> externalBin;   // "binaries/query": "query" beside the executable
  std::optional<std::string> publisher, copyright, homepage, category, license,
      shortDescription, longDescription;
};

struct Configuration {
  std::string productName;
  std::string mainBinaryName;
  std::string version;
  std::string identifier;  // reverse-domain; names the per-user data folder
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  BuildSettings build;
  BundleSettings bundle;
  // {"updater":{"endpoints":[feed],"pubkey":key}}, members in that order.
  nlohmann::ordered_json plugins;
};

struct PackageInformation {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string projectName;
};

// 32 × 32 pixels, RGBA row by row from the top, referring to constant data in place.
struct WindowIcon {
  std::span<const unsigned char> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ApplicationContext {
  Configuration configuration;
  std::unique_ptr<const Assets> assets;
  WindowIcon defaultWindowIcon;
  std::optional<WindowIcon> applicationIcon;  // absent
  PackageInformation packageInformation;
  PermissionCatalogue permissionCatalogue;
  AccessTable accessTable;
  // Made from accessTable; refers to it, so the context is neither copied nor moved.
  std::optional<Judge> judge;
  std::optional<std::string> globalApiScripts;  // absent: pages use their own bridge script

  ApplicationContext() = default;
  ApplicationContext(const ApplicationContext&) = delete;
  ApplicationContext& operator=(const ApplicationContext&) = delete;
};

// The compiled-in constants the builder reads. Tests hand in altered copies to reach
// the failure paths; the program only ever uses `compiled_constants()`.
struct ContextConstants {
  std::string_view version;
  std::string_view devUrl;
  std::string_view identifier;
  std::string_view authors;
  std::string_view updateFeedUrl;
  std::string_view updatePublicKey;
  std::string_view accountApiOrigin;
  bool useDevServer;
  bool releaseBuild;
  // Grants to resolve; empty means the application's own.
  std::vector<Capability> grants;
};
ContextConstants compiled_constants();

// `inner`: builds the context from the asset table and the constants. Reads no file,
// setting or environment value. Throws when a constant does not parse.
std::unique_ptr<const ApplicationContext> inner(const AssetTable& assets, const ContextConstants& constants);
std::unique_ptr<const ApplicationContext> inner(const AssetTable& assets);

// The stack of the context thread: 8 MiB.
inline constexpr std::size_t kContextThreadStack = 8u * 1024u * 1024u;
// The line written to standard error when the builder fails.
inline constexpr std::string_view kContextFailedLine =
    "shell: the generated application context failed while it was being created";
// The start of the line written when the thread cannot be created; the system's error follows.
inline constexpr std::string_view kThreadFailedLine = "unable to create thread with 8MiB stack";

// How to start a thread; the program uses pthread_create. A test seam.
using ThreadStarter = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// Start-up's step: runs `build` on a new thread with an 8 MiB stack, waits for it and
// returns its context. Any failure (the thread cannot start, the builder throws
// anything) writes one line to standard error and ends the process with status 101.
std::unique_ptr<const ApplicationContext> build_context_on_thread(
    const std::function<std::unique_ptr<const ApplicationContext>()>& build,
    ThreadStarter start = nullptr);
// The same with the program's own builder: `inner(embedded_asset_table())`.
std::unique_ptr<const ApplicationContext> build_context();

}  // namespace context
