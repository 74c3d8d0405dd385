// A hidden window is made at once, but its page waits until the shown windows' pages have
// loaded: it is not on the way to the first window the user sees.
#include "shell/gtk/testing/harness.h"

namespace shell::gtk::testing {
namespace {

// Appends "<name> started" and "<name> finished" to `events` as the view loads. `events` is only
// borrowed, so it must outlive the connection; `name` is copied.
void record_loads(WebKitWebView* view, std::vector<std::string>* events, const char* name) {
  struct Seen {
    std::vector<std::string>* events;
    std::string name;
  };
  // The closure owns `Seen`: GLib runs the deleter when the handler goes, at the latest with the
  // view.
  g_signal_connect_data(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                          auto* seen = static_cast<Seen*>(data);
                          if (event == WEBKIT_LOAD_STARTED) seen->events->push_back(seen->name + " started");
                          if (event == WEBKIT_LOAD_FINISHED) seen->events->push_back(seen->name + " finished");
                        }),
                        new Seen{events, name}, [](gpointer data, GClosure*) { delete static_cast<Seen*>(data); },
                        GConnectFlags{});
}

TEST(HiddenWindows, PageLoadsAfterTheShownPages) {
  serve_shell_module();
  ASSERT_TRUE(add_fixture_page("/test/hidden.html", shell_page("<p>hidden</p>")));
  ASSERT_TRUE(add_fixture_page("/test/shown.html", shell_page("<p>shown</p>")));
  Harness harness;
  std::vector<std::string> events;
  harness.run([&] {
    WindowSpec hidden;
    hidden.label = "hidden";
    hidden.page = "test/hidden.html";
    hidden.visible = false;
    // The hidden window is made first, so loading in order of creation would fail the check at the
    // end.
    ASSERT_TRUE(harness.app->create_window(std::move(hidden)).ok());
    EXPECT_TRUE(harness.app->window("hidden"));
    WebKitWebView* hidden_view = harness.backend->web_view("hidden");
    EXPECT_EQ(webkit_web_view_get_uri(hidden_view), nullptr);  // nothing asked for yet
    // Connected before any load is requested, so "hidden started" cannot be missed.
    record_loads(hidden_view, &events, "hidden");

    WindowSpec shown;
    shown.label = "shown";
    shown.page = "test/shown.html";
    ASSERT_TRUE(harness.app->create_window(std::move(shown)).ok());
    record_loads(harness.backend->web_view("shown"), &events, "shown");

    // Waiting runs the main loop, which both loads need to proceed.
    ASSERT_TRUE(spin_until([&] { return page_eval(hidden_view, "return window.testReady === true;") == json(true); }))
        << "the hidden page never loaded";
  });
  // The wait watches `testReady`, not the load signal, so "hidden finished" may still be absent.
  ASSERT_GE(events.size(), 3u);
  const auto shown_finished = std::find(events.begin(), events.end(), "shown finished");
  const auto hidden_started = std::find(events.begin(), events.end(), "hidden started");
  ASSERT_NE(shown_finished, events.end());
  // Without this check a missing "hidden started" would be `end()` and pass the comparison below.
  ASSERT_NE(hidden_started, events.end());
  // Iterators compare by position: in {shown started, shown finished, hidden started}, 1 < 2
  // holds.
  EXPECT_LT(shown_finished, hidden_started);
}

}  // namespace
}  // namespace shell::gtk::testing
