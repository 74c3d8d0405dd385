/*
 * Checks the context in two ways. The read-only tests share one context, built on first use by
 * built(), and compare its fields with literals, with the settings or with the embedded table. The
 * tests that need other constants or a failing start build their own; where the process is
 * expected to end, a death test runs the build in a child process and checks its exit status and
 * standard error. The last test looks at the compiled settings alone, without building a context.
 */
#include "context/application_context.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>

#include "context/window_icon.h"
#include "settings.h"

namespace {

using context::ApplicationContext;

// The function-local static is initialised once and kept until the process exits, so references
// taken from it stay valid in every test. A failed build would end the whole test program here
// with status 101, not just one test.
const ApplicationContext& built() {
  static const auto value = context::build_context();
  return *value;
}

TEST(ApplicationContext, CarriesTheConfiguration) {
  const context::Configuration& config = built().configuration;
  EXPECT_EQ(config.productName, "Quorvalent Desktop");
  EXPECT_EQ(config.mainBinaryName, "Quorvalent Desktop");
  EXPECT_EQ(config.version, "1.6.0");
  EXPECT_EQ(config.identifier, settings::applicationIdentifier);
  EXPECT_FALSE(config.security.csp || config.security.devCsp);
  EXPECT_TRUE(config.security.headers.empty() && config.security.capabilities.empty());
  EXPECT_FALSE(config.security.isolationPage || config.security.freezePrototype || config.security.assetProtocol);
  // This is the text parse_url returns after GLib has parsed and rewritten the address, not
  // necessarily the spelling in the settings.
  EXPECT_EQ(config.build.devUrl, "http://localhost:1420/");
  // The fallback of 0 in application_context.cpp is not visible here, so the macro has to reach
  // this file from the build or from an included header, with the same value the builder saw.
  EXPECT_EQ(config.build.useDevServer, QV_DEV_SERVER && !settings::releaseBuild);
  EXPECT_EQ(config.build.frontendDist, "../dist");
  EXPECT_EQ(config.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png", "icons/icon.icns",
                                                           "icons/icon.ico"}));
  EXPECT_EQ(config.bundle.externalBin, std::vector<std::string>{"binaries/query"});
  const auto& b = config.bundle;
  EXPECT_FALSE(b.publisher || b.copyright || b.homepage || b.category || b.license || b.shortDescription ||
               b.longDescription);
  EXPECT_FALSE(built().applicationIcon.has_value());
  EXPECT_FALSE(built().globalApiScripts.has_value());
}

TEST(ApplicationContext, ConfiguresOneHiddenWindowMain) {
  ASSERT_EQ(built().configuration.windows.size(), 1u);
  const context::WindowSettings& main = built().configuration.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_TRUE(main.create);
  EXPECT_EQ(main.url, "index.html");
  EXPECT_FALSE(built().assets->get("/index.html").has_value());  // so it shows no page
  EXPECT_FALSE(main.title.has_value());
  EXPECT_EQ(main.width, 0);
  EXPECT_EQ(main.height, 0);
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.focusable);
  EXPECT_TRUE(main.focus);
  EXPECT_TRUE(main.resizable && main.maximizable && main.minimizable && main.closable && main.decorations &&
              main.dragDropEnabled);
  EXPECT_FALSE(main.transparent || main.fullscreen || main.maximized || main.center);
  EXPECT_FALSE(main.x || main.y || main.minWidth || main.maxWidth || main.theme || main.userAgent);
}

TEST(ApplicationContext, HandsTheUpdaterExactlyItsTwoSettings) {
  // Parsing and dumping the expected text gives it the same compact spacing as the actual value.
  // ordered_json keeps member order, so an extra member or a swapped pair fails the comparison;
  // the inner dump calls quote and escape the two settings.
  const std::string expected = nlohmann::ordered_json::parse(
      R"({"updater":{"endpoints":[)" + nlohmann::json(std::string(settings::updateFeedUrl)).dump() +
      R"(],"pubkey":)" + nlohmann::json(std::string(settings::updatePublicKey)).dump() + "}}").dump();
  EXPECT_EQ(built().configuration.plugins.dump(), expected);
}

TEST(ApplicationContext, CarriesThePackageInformation) {
  const context::PackageInformation& package = built().packageInformation;
  EXPECT_EQ(package.name, "Quorvalent Desktop");
  EXPECT_EQ(package.version.major, 1u);
  EXPECT_EQ(package.version.minor, 6u);
  EXPECT_EQ(package.version.patch, 0u);
  EXPECT_TRUE(package.version.preRelease.empty());
  EXPECT_TRUE(package.version.build.empty());
  EXPECT_EQ(package.version.to_string(), "1.6.0");
  EXPECT_EQ(package.authors, settings::authors);
  EXPECT_EQ(package.description, "Quorvalent Desktop");
  EXPECT_EQ(package.projectName, "marrowick");
}

TEST(ApplicationContext, RefersToTheIconPixelsInPlace) {
  const context::WindowIcon& icon = built().defaultWindowIcon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 × 32 pixels of 4 bytes each make 4096. The pointer comparison after it proves that the
  // context refers to the constant and holds no copy.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.rgba.data(), context::kWindowIconPixels);

  // The constant is what the PNG holds now, not a stale decode.
  GError* error = nullptr;
  GdkPixbuf* png = gdk_pixbuf_new_from_file(QV_ICON_PNG, &error);
  ASSERT_NE(png, nullptr) << error->message;
  ASSERT_EQ(gdk_pixbuf_get_n_channels(png), 4);
  // The pixbuf owns these bytes, so they are valid only until the unref at the end.
  const guchar* pixels = gdk_pixbuf_read_pixels(png);
  const int stride = gdk_pixbuf_get_rowstride(png);
  for (int y = 0; y < 32; ++y) {
    // A row of the constant is 32 × 4 = 128 bytes with no padding, while the pixbuf may pad its
    // rows. Row 2 therefore starts at byte 256 on the left but at 2 × stride on the right, and
    // only the 128 pixel bytes are compared.
    ASSERT_EQ(0, std::memcmp(icon.rgba.data() + y * 128, pixels + y * stride, 128)) << "row " << y;
  }
  g_object_unref(png);
}

TEST(ApplicationContext, ServesTheEmbeddedAssets) {
  EXPECT_EQ(built().assets->get("/app.html"), context::embedded_asset_table().find("/app.html"));
  std::size_t count = 0;
  built().assets->iterate([&](std::string_view, std::span<const unsigned char>) { ++count; });
  EXPECT_EQ(count, context::embedded_asset_table().entries.size());
}

TEST(ApplicationContext, JudgesWithTheResolvedTable) {
  ASSERT_TRUE(built().judge.has_value());
  // Both totals are pinned, so adding or removing a permission or an allowed command means
  // updating them here.
  EXPECT_EQ(built().accessTable.allowed.size(), 130u);
  EXPECT_EQ(built().permissionCatalogue.size(), 17u);
  const auto& judge = *built().judge;
  // The same command is allowed for one window label and refused for another, which shows that the
  // decision depends on the caller and not on the command alone.
  EXPECT_TRUE(judge.judge(context::Caller::local("signin"), "plugin:app|version").allowed());
  EXPECT_EQ(judge.judge(context::Caller::local("main"), "plugin:app|version").error(),
            "Command plugin:app|version not allowed by ACL");
  EXPECT_EQ(judge.judge(context::Caller::local("main"), "load").kind(), context::Verdict::Kind::OwnCommand);
  // The builder sets the judge's developerTools option to the opposite of releaseBuild, so the
  // expected answer flips with the kind of build.
  EXPECT_EQ(judge.judge(context::Caller::local("editor-1"), "plugin:webview|internal_toggle_devtools").allowed(),
            !settings::releaseBuild);
  // The sign-in grant's web requests are bound to the account API origin of the settings.
  const auto& scope = built().accessTable.commandScopes.at(1).allowValues.at(0);
  EXPECT_EQ(scope.at("url"), settings::accountApiOrigin);
}

TEST(ApplicationContext, NeverUsesTheDevelopmentServerInAReleaseBuild) {
  // An altered copy goes straight to inner, so both outcomes are reached whatever kind of build
  // runs the test: asked for in a release build gives false, asked for in any other build gives
  // true.
  context::ContextConstants constants = context::compiled_constants();
  constants.useDevServer = true;
  constants.releaseBuild = true;
  EXPECT_FALSE(context::inner(context::embedded_asset_table(), constants)->configuration.build.useDevServer);
  constants.releaseBuild = false;
  EXPECT_TRUE(context::inner(context::embedded_asset_table(), constants)->configuration.build.useDevServer);
}

TEST(ContextThread, RunsTheBuilderOnAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::string name;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  // The lambda writes the captured locals on the new thread. They can be read below without a lock
  // because build_context_on_thread joins that thread before it returns.
  auto context = context::build_context_on_thread([&] {
    pthread_attr_t attributes;
    // Asks for the attributes of the running thread, so the size is what the thread got and not
    // merely what was requested. EXPECT is used because ASSERT returns without a value, which this
    // lambda cannot do.
    EXPECT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    other_thread = !pthread_equal(caller, pthread_self());
    return context::inner(context::embedded_asset_table());
  });
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_EQ(stack, context::kContextThreadStack);
  EXPECT_EQ(name, "shell-context");
  EXPECT_TRUE(other_thread);
}

// A build whose constants do not parse ends the process with one line and status 101.
class ContextFailure : public ::testing::Test {
 protected:
  // The threadsafe style runs the test binary afresh for the child instead of continuing in a
  // plain fork, which matters because these tests start threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  // Exits with 0 when the build succeeds, so an expected failure that does not happen shows up as
  // a wrong status. The constants are taken by value and stay alive through the join, which lets
  // the lambda capture them by reference.
  static void build_with(context::ContextConstants constants) {
    context::build_context_on_thread([&] { return context::inner(context::embedded_asset_table(), constants); });
    std::fprintf(stderr, "built\n");
    std::exit(0);
  }
};

// The anchors require standard error to hold this one line and nothing else.
const std::string kFailedLine = "^" + std::string(context::kContextFailedLine) + "\n$";

TEST_F(ContextFailure, BadVersionExitsWith101) {
  auto constants = context::compiled_constants();
  // With its third number absent, the version makes parse_or_throw throw inside inner; run_job
  // catches that and the waiting thread exits.
  constants.version = "1.6";
  EXPECT_EXIT(build_with(constants), ::testing::ExitedWithCode(101), kFailedLine);
}

TEST_F(ContextFailure, BadGlobExitsWith101) {
  auto constants = context::compiled_constants();
  // A list that is not empty replaces the application's own grants, so it is filled with those
  // first and only one window pattern is then broken, by a bracket that is never closed.
  constants.grants = context::application_capabilities(constants.accountApiOrigin);
  constants.grants[0].windows = {"editor-["};
  EXPECT_EXIT(build_with(constants), ::testing::ExitedWithCode(101), kFailedLine);
}

TEST_F(ContextFailure, BadDevelopmentServerAddressExitsWith101) {
  auto constants = context::compiled_constants();
  // A port must be a number, so g_uri_parse refuses this address and parse_url throws.
  constants.devUrl = "http://localhost:port/";
  EXPECT_EXIT(build_with(constants), ::testing::ExitedWithCode(101), kFailedLine);
}

TEST_F(ContextFailure, AnythingThrownExitsWith101) {
  EXPECT_EXIT(
      {
        context::build_context_on_thread([]() -> std::unique_ptr<const ApplicationContext> { throw 42; });
        std::exit(0);
      },
      ::testing::ExitedWithCode(101), kFailedLine);
}

TEST_F(ContextFailure, AThreadThatCannotStartExitsWith101) {
  EXPECT_EXIT(
      {
        context::build_context_on_thread([] { return context::inner(context::embedded_asset_table()); },
                                         [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
                                           // Returned as pthread_create returns its errors,
                                           // without setting errno. The builder is never called,
                                           // and the message expected below is the system's text
                                           // for this code.
                                           return EAGAIN;
                                         });
        std::exit(0);
      },
      ::testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack: Resource temporarily unavailable\n$");
}

TEST_F(ContextFailure, TheRealConstantsBuild) {
  // The counterpart of the failure cases: unaltered constants get through the same helper, so
  // those exits come from the altered value or the stub.
  EXPECT_EXIT(build_with(context::compiled_constants()), ::testing::ExitedWithCode(0), "^built\n$");
}

// The compiled settings are ours; these catch a misconfigured build.
TEST(CompiledSettings, HaveTheirForms) {
  const std::string feed(settings::updateFeedUrl);
  GUri* uri = g_uri_parse(feed.c_str(), G_URI_FLAGS_NONE, nullptr);
  ASSERT_NE(uri, nullptr) << feed;
  EXPECT_STREQ(g_uri_get_scheme(uri), "https");
  EXPECT_STREQ(g_uri_get_path(uri), "/latest.json");
  EXPECT_EQ(feed.find("{{"), std::string::npos);
  g_uri_unref(uri);

  const std::string key(settings::updatePublicKey);
  EXPECT_EQ(key.size(), 152u);
  gsize size = 0;
  guchar* decoded = g_base64_decode(key.c_str(), &size);
  const std::string file(reinterpret_cast<char*>(decoded), size);
  g_free(decoded);
  // Stops here on an empty result, because back() on an empty string is undefined.
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.back(), '\n');
  const std::size_t first_end = file.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  EXPECT_EQ(file.find('\n', first_end + 1), file.size() - 1);  // exactly two lines
  EXPECT_TRUE(file.starts_with("untrusted comment: "));
  // Takes the second line without its newline. For "ab\ncd\n" the size is 6 and first_end is 2, so
  // this is substr(3, 2), which gives "cd".
  const std::string line = file.substr(first_end + 1, file.size() - first_end - 2);
  guchar* raw = g_base64_decode(line.c_str(), &size);
  EXPECT_EQ(size, 42u);  // algorithm, key id, Ed25519 key
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 2), "Ed");
  g_free(raw);

  for (std::string_view origin : {settings::accountApiOrigin, settings::agentOrigin, settings::telemetryOrigin,
                                  settings::fetchProxyOrigin, settings::webOrigin}) {
    EXPECT_TRUE(std::regex_match(std::string(origin), std::regex(R"(https?://[^/?#@]+)"))) << origin;
  }
  // The group must occur at least once, so "com.example" passes and "example" alone does not.
  EXPECT_TRUE(std::regex_match(std::string(settings::applicationIdentifier),
                               std::regex(R"([a-z][a-z0-9-]*(\.[a-z][a-z0-9-]*)+)", std::regex::icase)));
}

}  // namespace
