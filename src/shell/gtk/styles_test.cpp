// The built pages as the program serves them: their style sheets apply, and the editor
// page lays the runtime frame under the whole cell column (a frame left at the engine's
// default 300×150 at the top left is what a page without its styles shows).
#include "shell/gtk/testing/harness.h"

namespace shell::gtk::testing {
namespace {

const char* const kEditor = "editor-5b0e2c1a-7d4f-4e2b-9a61-3c8d2f0b7e19";

// Waits for a script of the page to answer something other than null.
json wait_for(Harness& harness, const std::string& label, const std::string& body) {
  json value;
  spin_until([&] {
    value = harness.eval(label, body);
    return !value.is_null() && !value.contains("thrown");
  }, std::chrono::seconds(30));
  return value;
}

TEST(PageStyles, StyleSheetsOfOurOwnAndOfTheBuiltPagesApply) {
  // A sheet of ours, linked with and without CORS (the build links them with "crossorigin").
  ASSERT_TRUE(add_fixture_page("/test/plain.css", ".plain{position:absolute}").ok());
  ASSERT_TRUE(add_fixture_page("/test/cors.css", ".cors{position:fixed}").ok());
  ASSERT_TRUE(add_fixture_page("/test/styled.html",
                               "<!doctype html><link rel=stylesheet href='/test/plain.css'>"
                               "<link rel=stylesheet crossorigin href='/test/cors.css'>"
                               "<div class=plain></div><div class=cors></div>"
                               "<script type=module>window.testReady = true;</script>")
                  .ok());
  Harness harness;
  harness.run([&] {
    harness.open("signin", "/test/styled.html");
    EXPECT_EQ(wait_for(harness, "signin",
                       "const at = (s) => getComputedStyle(document.querySelector(s)).position;"
                       "return at('.plain') === 'static' ? null : [at('.plain'), at('.cors')];"),
              json({"absolute", "fixed"}));

    // The real sign-in page: Tailwind's rules reach its elements.
    WindowSpec spec;
    spec.label = "signin-real";
    spec.page = "/signin.html";
    spec.title = "signin";
    spec.width = 640;
    spec.height = 480;
    ASSERT_TRUE(harness.app->create_window(std::move(spec)).ok());
    EXPECT_EQ(wait_for(harness, "signin-real",
                       "const main = document.querySelector('main');"
                       "if (!main || document.readyState !== 'complete') return null;"
                       "return [getComputedStyle(main).display, [...document.styleSheets].every((s) => s.cssRules.length > 0)];"),
              json({"flex", true}));
  });
}

TEST(PageLayout, TheRuntimeFrameLiesUnderTheWholeCellColumn) {
  LoopbackServer runtime;
  // Says hello at its start, and again when asked, as the runtime page does.
  runtime.page("/index.html", "<!doctype html><body style='margin:0;background:#eef'><script>"
                              "addEventListener('message', (e) => e.data?.type === 'hello' && parent.postMessage({ type: 'hello' }, '*'));"
                              "parent.postMessage({ type: 'hello' }, '*');</script>");
  const json config = {{"origin", runtime.origin()}, {"path", "index.html"}, {"proxy", ""},
                       {"root", runtime.origin() + "/" + kEditor + "/"}};
  Harness harness;
  harness.configure = [&](AppBuilder& builder) {
    // The editor's start calls: no file (the default notebook), the runtime page above.
    builder.set_command_handler([&](Call&& call) {
      if (call.name() == "load") call.resolve("");
      else if (call.name() == "get_worker_config") call.resolve(config.dump());
      else if (call.name() == "get_agent_origin") call.resolve("http://127.0.0.1:9");
      else call.resolve(nullptr);
      return true;
    });
  };
  harness.run([&] {
    WindowSpec spec;
    spec.label = kEditor;
    spec.page = "/app.html";
    spec.title = "editor";
    spec.width = 1152;
    spec.height = 800;
    ASSERT_TRUE(harness.app->create_window(std::move(spec)).ok());
    const json layout = wait_for(harness, kEditor, R"(
      const frame = document.querySelector('iframe.ready');
      const cell = document.querySelector('[data-cell-id]');
      if (!frame || !cell) return null;
      const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
      return { frame: box(frame), root: box(document.getElementById('root')), main: box(document.querySelector('main')),
               cell: box(cell), width: innerWidth, height: innerHeight };
    )");
    ASSERT_TRUE(layout.contains("frame")) << layout.dump();
    const json& frame = layout["frame"];
    const json& root = layout["root"];
    // From 1rem above the root to its bottom, across the whole window (no assistant panel).
    EXPECT_EQ(frame["left"], 0) << layout.dump();
    EXPECT_EQ(frame["right"], layout["width"]) << layout.dump();
    EXPECT_EQ(frame["top"].get<double>(), root["top"].get<double>() - 16) << layout.dump();
    EXPECT_EQ(frame["bottom"], root["bottom"]) << layout.dump();
    // The root is at least the window's height less 1rem, so the frame fills the window.
    EXPECT_GE(frame["bottom"].get<double>() - frame["top"].get<double>(), layout["height"].get<double>()) << layout.dump();
    // The column: at most 64rem wide, centred, and the cell inside it lies over the frame.
    EXPECT_EQ(layout["main"]["right"].get<double>() - layout["main"]["left"].get<double>(), 1024) << layout.dump();
    EXPECT_EQ(layout["main"]["left"].get<double>(), (layout["width"].get<double>() - 1024) / 2) << layout.dump();
    for (const char* side : {"left", "top"}) EXPECT_GE(layout["cell"][side], frame[side]) << side;
    for (const char* side : {"right", "bottom"}) EXPECT_LE(layout["cell"][side], frame[side]) << side;
  });
}

}  // namespace
}  // namespace shell::gtk::testing
