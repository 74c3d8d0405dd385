// The command bridge in the real engine: our page's calls answer, events reach one
// window, close requests go through the page's listener, and nothing but our own top
// frame reaches the native side.
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/testing/harness.h"

namespace shell::gtk::testing {
namespace {

const char* const kEditor = "editor-1b9d6bcd-bbfd-4b2d-9b5d-ab8dfbbd4bed";

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    serve_shell_module();
    ASSERT_TRUE(add_fixture_page("/test/page.html", shell_page()).ok());
  }
  Harness harness;
};

// `invoke` from the page's own script, answered by the program's command handler.
TEST_F(Bridge, PageCallsAnswerWithTheValueOrTheErrorText) {
  harness.run([&] {
    harness.open(kEditor, "/test/page.html");
    struct Case {
      const char* call;
      json expected;
    } cases[] = {
        {"shell.invoke('echo', {a: 1, text: 'caf\\u00e9 \\u2028'})", json{{"a", 1}, {"text", "caf\u00e9 \u2028"}}},
        {"shell.invoke('echo')", json::object()},
        {"shell.invoke('fail', {message: 'Failed to save: disk full'}).catch((e) => ({rejected: e}))",
         json{{"rejected", "Failed to save: disk full"}}},
        {"shell.invoke('nope').catch((e) => ({rejected: e}))", json{{"rejected", "Command nope not found"}}},
        {"shell.invoke('plugin:app|version')", json("1.6.0")},
    };
    for (const auto& c : cases) EXPECT_EQ(harness.eval(kEditor, std::string("return await ") + c.call + ";"), c.expected) << c.call;
    // The shell names the calling window itself.
    ASSERT_FALSE(harness.commands.empty());
    EXPECT_EQ(harness.commands.front().first, kEditor);
    EXPECT_EQ(harness.eval(kEditor, "return shell.windowLabel();"), json(kEditor));
  });
}

// The shell's services answer each window as the access table says, for the window's
// label as the shell knows it.
TEST_F(Bridge, ServiceCallsFollowTheAccessTable) {
  harness.run([&] {
    const auto& judge = *harness.app->context().judge;
    const char* const labels[] = {"signin", kEditor, "main-fixture"};
    const char* const names[] = {"plugin:app|version", "plugin:http|fetch_send", "plugin:fs|exists",
                                 "plugin:window|title", "plugin:store|load"};
    for (const char* label : labels) {
      harness.open(label, "/test/page.html");
      for (const char* name : names) {
        const bool refused = judge.judge(context::Caller::local(label), name).kind() == context::Verdict::Kind::Refused;
        json answer = harness.eval(label, std::string("return await shell.invoke('") + name +
                                              "', {path: 'nothing.json'}).then(() => 'answered', (e) => e);");
        const std::string refusal = std::string("Command ") + name + " not allowed by ACL";
        if (refused) EXPECT_EQ(answer, json(refusal)) << label << " " << name;
        else EXPECT_NE(answer, json(refusal)) << label << " " << name;
      }
    }
  });
}

// A frame inside the page (as the runtime page is) finds no bridge: no handler in its
// world, its events on its own document reach nothing, the top document is closed to it.
TEST_F(Bridge, AFrameInsideThePageCannotCall) {
  LoopbackServer server;
  server.page("/frame.html", R"(<!doctype html><script>
    const tried = {};
    tried.handler = typeof window.webkit?.messageHandlers?.shell;
    document.dispatchEvent(new CustomEvent('quorvalent-shell:call',
      { detail: JSON.stringify({ id: 1, cmd: 'echo', args: { from: 'frame' } }) }));
    try { top.document.dispatchEvent(new CustomEvent('quorvalent-shell:call',
      { detail: JSON.stringify({ id: 2, cmd: 'echo', args: { from: 'frame-top' } }) })); tried.top = 'reached'; }
    catch (e) { tried.top = 'blocked'; }
    parent.postMessage(tried, '*');
  </script>)");
  // The frame may load before the module script runs: its report is heard from the start.
  ASSERT_TRUE(add_fixture_page("/test/framed.html",
                               shell_page("<script>window.frameReport = new Promise((resolve) => addEventListener('message',"
                                          " (e) => resolve({origin: e.origin, data: e.data})));</script>"
                                          "<iframe sandbox='allow-scripts allow-same-origin allow-popups "
                                          "allow-popups-to-escape-sandbox allow-top-navigation-by-user-activation' src='" +
                                              server.origin() + "/frame.html'></iframe>"))
                  .ok());
  harness.run([&] {
    harness.open(kEditor, "/test/framed.html");
    json report = harness.eval(kEditor, "return await window.frameReport;");
    EXPECT_EQ(report["origin"], json(server.origin()));
    EXPECT_EQ(report["data"]["handler"], json("undefined"));
    EXPECT_EQ(report["data"]["top"], json("blocked"));
    // Neither does the page's own world see the handler: it lives in the shell's world only.
    EXPECT_EQ(harness.eval(kEditor, "return typeof window.webkit?.messageHandlers?.shell;"), json("undefined"));
    spin_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(harness.commands.empty()) << "a frame's call ran: " << harness.commands.front().second;
  });
}

// A call that holds no token, or a wrong one, is judged as not from our page: refused,
// and the command never runs.
TEST_F(Bridge, ACallWithoutTheTokenIsRefused) {
  harness.run([&] {
    harness.open(kEditor, "/test/page.html");
    const char* const messages[] = {
        R"({cmd: 'echo', args: {}})",
        R"({token: 'not-the-token', cmd: 'echo', args: {}})",
        R"({token: 'not-the-token', cmd: 'plugin:app|version', args: {}})",
    };
    for (const char* message : messages) {
      json answer = harness.eval(kEditor,
                                 std::string("return await window.webkit.messageHandlers.shell.postMessage("
                                             "JSON.stringify(") + message + ")).then((v) => ({v}), (e) => ({e: e.message ?? String(e)}));",
                                 kBridgeWorld);
      ASSERT_TRUE(answer.contains("e")) << message << " answered " << answer.dump();
      EXPECT_NE(answer["e"].get<std::string>().find("not allowed by ACL"), std::string::npos) << answer.dump();
    }
    EXPECT_TRUE(harness.commands.empty());
  });
}

// An event reaches the listeners of the one window it was sent to.
TEST_F(Bridge, EventsGoToOneWindow) {
  const std::string other = "editor-00000000-0000-4000-8000-000000000002";
  harness.run([&] {
    harness.open(kEditor, "/test/page.html");
    harness.open(other, "/test/page.html");
    for (const std::string& label : {std::string(kEditor), other})
      harness.eval(label, "window.got = []; await shell.listen('save', (p) => got.push(p)); return true;");
    ASSERT_TRUE(harness.app->window(kEditor)->emit("save", json{{"n", 1}}).ok());
    ASSERT_TRUE(spin_until([&] { return harness.eval(kEditor, "return got.length;") == json(1); }));
    EXPECT_EQ(harness.eval(kEditor, "return got;"), json::array({json{{"n", 1}}}));
    spin_for(std::chrono::milliseconds(200));
    EXPECT_EQ(harness.eval(other, "return got;"), json::array());
    // After unlisten the page hears nothing more of it.
    harness.eval(kEditor, "window.got2 = []; const stop = await shell.listen('theme', (p) => got2.push(p)); await stop(); return 1;");
    ASSERT_TRUE(harness.app->window(kEditor)->emit("theme", "ink").ok());
    spin_for(std::chrono::milliseconds(200));
    EXPECT_EQ(harness.eval(kEditor, "return got2;"), json::array());
  });
}

// The close button: a page listener may keep the window; without one the window goes.
TEST_F(Bridge, CloseRequestsGoThroughThePageListener) {
  harness.run([&] {
    harness.open(kEditor, "/test/page.html");
    harness.eval(kEditor,
                 "window.asked = 0; window.keep = true;"
                 "await shell.onCloseRequested(async (event) => { asked++; "
                 "  await new Promise((r) => setTimeout(r, 50)); if (keep) event.preventDefault(); });"
                 "return true;");
    harness.app->window_close_pressed(kEditor);
    ASSERT_TRUE(spin_until([&] { return harness.eval(kEditor, "return asked;") == json(1); }));
    spin_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(harness.app->window(kEditor).has_value()) << "a refused close destroyed the window";
    EXPECT_NE(harness.backend->native_window(kEditor), nullptr);

    harness.eval(kEditor, "keep = false; return true;");
    harness.app->window_close_pressed(kEditor);
    ASSERT_TRUE(spin_until([&] { return !harness.app->window(kEditor).has_value(); }));
    EXPECT_EQ(harness.backend->native_window(kEditor), nullptr);

    // A page with no close listener is not asked.
    harness.open("signin", "/test/page.html");
    harness.app->window_close_pressed("signin");
    ASSERT_TRUE(spin_until([&] { return !harness.app->window("signin").has_value(); }));
  });
}

// The page destroying its own window from inside a bridge call, and calls after that.
TEST_F(Bridge, APageDestroysItsOwnWindow) {
  harness.run([&] {
    harness.open(kEditor, "/test/page.html");
    harness.eval(kEditor, "shell.destroyWindow(); return true;");
    ASSERT_TRUE(spin_until([&] { return !harness.app->window(kEditor).has_value(); }));
    spin_for(std::chrono::milliseconds(100));
    EXPECT_EQ(harness.backend->web_view(kEditor), nullptr);
  });
}

}  // namespace
}  // namespace shell::gtk::testing
