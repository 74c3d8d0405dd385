// The page stays where it is: nothing inside it opens a web view or navigates the top
// frame away, outside addresses go to the URL opener, and permission requests are denied.
#include "shell/gtk/testing/harness.h"

namespace shell::gtk::testing {
namespace {

const char* const kEditor = "editor-6f1c2d7e-8a9b-4c0d-9e1f-2a3b4c5d6e7f";

// A frame from loopback, sandboxed as the runtime page is, at the page's top left.
constexpr const char* kSandbox =
    "allow-scripts allow-same-origin allow-popups allow-popups-to-escape-sandbox "
    "allow-top-navigation-by-user-activation";

// Clickable blocks at known places inside the frame (CSS pixels from its top left).
constexpr const char* kFramePage = R"html(<!doctype html><body style="margin:0">
<a id="blank" target="_blank" href="https://example.com/frame-blank"
   style="position:fixed;left:0;top:0;width:120px;height:40px;display:block">blank</a>
<a id="top" target="_top" href="$ORIGIN/elsewhere.html"
   style="position:fixed;left:0;top:60px;width:120px;height:40px;display:block">top</a>
<button id="open" style="position:fixed;left:0;top:120px;width:120px;height:40px"
   onclick="window.open('https://example.com/frame-open')">open</button>
<button id="app" style="position:fixed;left:0;top:180px;width:120px;height:40px"
   onclick="location.href = 'quorvalent://localhost/test/page.html'">app</button>
<script>parent.postMessage('ready', '*');</script>
</body>)html";

class Navigation : public ::testing::Test {
 protected:
  void SetUp() override {
    serve_shell_module();
    std::string frame = kFramePage;
    frame.replace(frame.find("$ORIGIN"), 7, server.origin());
    server.page("/frame.html", frame);
    server.page("/elsewhere.html", "<!doctype html><title>elsewhere</title>");
    ASSERT_TRUE(add_fixture_page("/test/page.html",
                                 // The frame may load before the module script runs: its message is heard from the start.
                                 shell_page("<script>addEventListener('message', (e) => { if (e.data === 'ready') "
                                            "window.frameReady = true; });</script>"
                                            "<iframe id='frame' sandbox='" + std::string(kSandbox) + "' src='" +
                                                server.origin() +
                                                "/frame.html' style='position:absolute;left:0;top:0;width:200px;"
                                                "height:240px;border:0'></iframe>"
                                                "<a id='blank' target='_blank' href='https://example.com/page-blank' "
                                                "style='position:absolute;left:300px;top:0;width:120px;height:40px;"
                                                "display:block'>blank</a>"
                                                "<a id='plain' href='https://example.com/page-plain' "
                                                "style='position:absolute;left:300px;top:60px;width:120px;height:40px;"
                                                "display:block'>plain</a>"
                                                "<a id='file' target='_blank' href='file:///etc/hostname' "
                                                "style='position:absolute;left:300px;top:120px;width:120px;height:40px;"
                                                "display:block'>file</a>",
                                            "window.marker = 'kept';"))
                    .ok());
  }

  // The top page is still our page, with its state.
  void expect_page_kept() {
    EXPECT_EQ(harness.eval(kEditor, "return location.href;"), json("quorvalent://localhost/test/page.html"));
    EXPECT_EQ(harness.eval(kEditor, "return window.marker;"), json("kept"));
  }

  bool opened(const std::string& url) {
    return std::find(harness.opened_urls.begin(), harness.opened_urls.end(), url) != harness.opened_urls.end();
  }

  LoopbackServer server;
  Harness harness;
};

TEST_F(Navigation, NothingInAFrameOpensAViewOrMovesTheTopPage) {
  harness.run([&] {
    harness.open(kEditor, "/test/page.html");
    harness.focus(kEditor);
    ASSERT_TRUE(spin_until([&] { return harness.eval(kEditor, "return window.frameReady === true;") == json(true); }));

    harness.click(kEditor, 60, 20);  // the frame's target=_blank link
    ASSERT_TRUE(spin_until([&] { return opened("https://example.com/frame-blank"); }));
    harness.click(kEditor, 60, 140);  // the frame's window.open
    ASSERT_TRUE(spin_until([&] { return opened("https://example.com/frame-open"); }));
    harness.click(kEditor, 60, 80);  // the frame's user-activated top navigation
    ASSERT_TRUE(spin_until([&] { return server.hits("/elsewhere.html") == 1; })) << "the navigation was not tried";
    spin_for(std::chrono::milliseconds(500));
    expect_page_kept();
    harness.click(kEditor, 60, 200);  // the frame navigating itself to one of our pages
    spin_for(std::chrono::milliseconds(800));
    EXPECT_EQ(harness.eval(kEditor, "try { return document.getElementById('frame').contentDocument?.title ?? 'closed'; }"
                                    " catch { return 'closed'; }"),
              json("closed"));
    expect_page_kept();
    EXPECT_EQ(harness.opened_urls.size(), 2u);
  });
}

TEST_F(Navigation, OutsideLinksOfThePageGoToTheOpener) {
  harness.run([&] {
    harness.open(kEditor, "/test/page.html");
    harness.focus(kEditor);
    harness.click(kEditor, 360, 20);  // target=_blank
    ASSERT_TRUE(spin_until([&] { return opened("https://example.com/page-blank"); }));
    harness.click(kEditor, 360, 80, {"ctrl"});  // a plain link with Ctrl held
    ASSERT_TRUE(spin_until([&] { return opened("https://example.com/page-plain"); }));
    harness.click(kEditor, 360, 140);  // a file: link to a new window is dropped
    spin_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(opened("file:///etc/hostname"));
    EXPECT_EQ(harness.opened_urls.size(), 2u);
    // A plain click on a plain link is the page's, and the top frame does not follow it.
    harness.click(kEditor, 360, 80);
    spin_for(std::chrono::milliseconds(800));
    EXPECT_EQ(harness.opened_urls.size(), 2u);
    expect_page_kept();
  });
}

TEST_F(Navigation, ScriptNavigationsAwayAreRefused) {
  harness.run([&] {
    harness.open(kEditor, "/test/page.html");
    for (const char* target : {"https://example.com/x", "file:///etc/hostname", "mailto:someone@example.com",
                               "quorvalent://localhost/test/other.html"}) {
      harness.eval(kEditor, std::string("location.href = '") + target + "'; return true;");
      spin_for(std::chrono::milliseconds(500));
      expect_page_kept();
    }
    harness.eval(kEditor, "history.pushState({}, '', '#moved'); history.back(); return true;");
    spin_for(std::chrono::milliseconds(300));
    EXPECT_EQ(harness.eval(kEditor, "return window.marker;"), json("kept"));
    EXPECT_TRUE(harness.opened_urls.empty());
  });
}

TEST_F(Navigation, OurPagesAreNeverShownInAFrame) {
  ASSERT_TRUE(add_fixture_page("/test/outer.html",
                               shell_page("<iframe id='inner' src='/test/page.html'></iframe>")).ok());
  harness.run([&] {
    harness.open(kEditor, "/test/outer.html");
    spin_for(std::chrono::milliseconds(800));
    EXPECT_NE(harness.eval(kEditor, "try { const w = document.getElementById('inner').contentWindow;"
                                    " return w.testReady === true ? 'loaded' : 'not loaded'; } catch { return 'closed'; }"),
              json("loaded"));
  });
}

TEST_F(Navigation, PermissionRequestsAreDenied) {
  harness.run([&] {
    harness.open(kEditor, "/test/page.html");
    EXPECT_EQ(harness.eval(kEditor, "return await Notification.requestPermission();"), json("denied"));
    EXPECT_EQ(harness.eval(kEditor, "return await new Promise((resolve) => navigator.geolocation.getCurrentPosition("
                                    "() => resolve('granted'), (e) => resolve(e.code)));"),
              json(1));
  });
}

}  // namespace
}  // namespace shell::gtk::testing
