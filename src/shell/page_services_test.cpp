/*
 * Drives the calls that pages make by name through a test application. A test passes a window
 * label, a call name such as "plugin:store|load" and JSON arguments to t.controls->call, then
 * compares the answer or the exact error text. The same controls script dialog answers before a
 * call and afterwards report the dialogs, opened addresses and events that resulted. Checks on
 * delivered events and on a requested close come after run_until_idle. The web request test stands
 * apart from the fixture because it needs its own configuration and a local HTTP server.
 */
#include "shell/page_services.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <httplib.h>

#include <fstream>
#include <sstream>

#include "shell/testing/test_app.h"

namespace {

using json = nlohmann::json;
using shell::testing::TestApp;

// GoogleTest builds a new fixture for each test, so each starts with its own TestApp. Two editor
// windows let the tests check that one cannot act on the other; the sign-in window is allowed a
// different set of calls.
struct PageServicesTest : ::testing::Test {
  // Events a program keeps for itself, as the program names them to the builder.
  TestApp t{[](shell::AppBuilder& builder) { builder.set_reserved_events({"save", "theme", "mode"}); }};
  void SetUp() override {
    t.open("editor-1");
    t.open("editor-2");
    t.open("signin", "/signin.html");
  }
  // Passing false for from_app_page stands for a call from a frame that does not show one of the
  // application's pages.
  shell::Result<json> call(const std::string& label, const std::string& name, json args = json::object(),
                           bool from_app_page = true) {
    return t.controls->call(label, name, std::move(args), from_app_page);
  }
  // Uses EXPECT because an ASSERT macro cannot be used in a function that returns a value. An
  // unexpected success yields "", so the caller's comparison with the expected text fails as well.
  std::string error_of(const std::string& label, const std::string& name, json args = json::object()) {
    auto answer = call(label, name, std::move(args));
    EXPECT_FALSE(answer.ok()) << name;
    return answer.ok() ? "" : answer.error();
  }
};

TEST_F(PageServicesTest, RefusedCallsCarryTheAccessTablesText) {
  struct Case {
    const char* label;
    const char* name;
  };
  // The labels "main" and "signin2" are not opened by SetUp and get the same refusal as an open
  // window that lacks the grant. "plugin:dialog|save" is refused to "signin" here, while an editor
  // may use it in a later test.
  const Case cases[] = {
      {"editor-1", "plugin:http|fetch"}, {"signin", "plugin:dialog|save"}, {"signin", "plugin:fs|write_file"},
      {"main", "plugin:store|load"},     {"signin2", "plugin:app|version"}, {"editor-1", "plugin:updater|check"},
      {"editor-1", "plugin:shell|execute"},
  };
  for (auto& c : cases)
    EXPECT_EQ(error_of(c.label, c.name), std::string("Command ") + c.name + " not allowed by ACL") << c.label;
}

TEST_F(PageServicesTest, AFrameThatIsNotOurPageIsRefusedEverything) {
  // Mixes a plugin call with two plain names: the page check covers both kinds. The text is the
  // same as for a missing grant, so the caller cannot tell the two reasons apart.
  for (const char* name : {"plugin:app|version", "load", "get_agent_origin"}) {
    auto answer = call("editor-1", name, json::object(), /*from_app_page=*/false);
    ASSERT_FALSE(answer.ok()) << name;
    EXPECT_EQ(answer.error(), std::string("Command ") + name + " not allowed by ACL");
  }
}

TEST_F(PageServicesTest, GrantedButUnusedOperationsAreNotSupported) {
  // These names pass the access check but have no implementation, hence "not supported" in place
  // of "not allowed by ACL". For read_file the answer concerns the command, not the path.
  EXPECT_EQ(error_of("editor-1", "plugin:tray|new"), "Command plugin:tray|new not supported");
  EXPECT_EQ(error_of("editor-1", "plugin:fs|read_file", {{"path", "/etc/hosts"}}), "Command plugin:fs|read_file not supported");
  EXPECT_EQ(error_of("signin", "plugin:menu|new"), "Command plugin:menu|new not supported");
}

TEST_F(PageServicesTest, ApplicationVersion) {
  auto version = call("signin", "plugin:app|version");
  ASSERT_TRUE(version.ok()) << version.error();
  // The literal has to match the version the application reports, so a version change needs an
  // edit here too.
  EXPECT_EQ(version.value(), "1.6.0");
}

TEST_F(PageServicesTest, FileWritingOnlyWherePicked) {
  const auto picked = t.dir.path() / "export.csv";
  const auto elsewhere = t.dir.path() / "other.csv";
  // The same write is tried before and after the save dialog, so the dialog's answer is what makes
  // the difference.
  EXPECT_EQ(error_of("editor-1", "plugin:fs|write_file", {{"path", picked.string()}, {"data", "aGk="}}),
            "forbidden path: " + picked.string());
  // The scripted answer must be in place before the dialog call that uses it.
  t.controls->script_save(picked);
  auto chosen = call("editor-1", "plugin:dialog|save", {{"defaultPath", "export.csv"}});
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  EXPECT_EQ(chosen.value(), picked.string());
  // A bare default name is placed in the Downloads folder, here one below the test directory. The
  // picked path lies outside that folder, so the answer comes from the dialog and not from the
  // default.
  EXPECT_EQ(t.controls->dialog_requests().back().default_path, t.dir.path() / "Downloads" / "export.csv");
  // A string in "data" is base64, so the file is expected to hold the two characters "hi".
  auto written = call("editor-1", "plugin:fs|write_file", {{"path", picked.string()}, {"data", "aGk="}});
  ASSERT_TRUE(written.ok()) << written.error();
  std::ifstream in(picked);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "hi");
  // The other accepted form of "data" is an array of byte values. Only its acceptance is checked,
  // not the file's new content.
  auto bytes = call("editor-1", "plugin:fs|write_file", {{"path", picked.string()}, {"data", {104, 111}}});
  ASSERT_TRUE(bytes.ok());
  // The permission covers the picked file alone: other.csv in the same folder is still refused.
  EXPECT_EQ(error_of("editor-1", "plugin:fs|write_file", {{"path", elsewhere.string()}, {"data", "aGk="}}),
            "forbidden path: " + elsewhere.string());
  // A cancelled dialog answers null and adds nothing.
  t.controls->script_save(std::nullopt);
  EXPECT_EQ(call("editor-1", "plugin:dialog|save").value(), nullptr);
}

TEST_F(PageServicesTest, Dialogs) {
  // The confirm dialog needs a scripted answer. The message dialog gets none, and the zero count
  // of unscripted dialogs at the end shows that it needs none.
  t.controls->script_confirm(true);
  auto confirmed = call("editor-1", "plugin:dialog|confirm", {{"message", "Discard changes?"}, {"title", "Untitled"}});
  ASSERT_TRUE(confirmed.ok());
  EXPECT_EQ(confirmed.value(), true);
  ASSERT_TRUE(call("editor-1", "plugin:dialog|message", {{"message", "Unable to autosave. Please save manually."}}).ok());
  // Read before the open dialog runs, so it holds two requests in call order: the confirm at 0 and
  // the message at 1.
  auto requests = t.controls->dialog_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, "confirm");
  EXPECT_EQ(requests[1].text, "Unable to autosave. Please save manually.");
  const auto folder = t.dir.path() / "picked";
  std::filesystem::create_directories(folder);
  // Picking a folder, unlike picking a file to save, permits writes to files below it, so a.txt
  // can be written without being picked itself.
  t.controls->script_open(std::vector<std::filesystem::path>{folder});
  auto opened = call("editor-1", "plugin:dialog|open", {{"directory", true}});
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(call("editor-1", "plugin:fs|write_file", {{"path", (folder / "a.txt").string()}, {"data", ""}}).ok());
  EXPECT_EQ(t.controls->unscripted_dialogs(), 0);
}

TEST_F(PageServicesTest, StoreByPlainNameSharedWithNativeCode) {
  // The load call answers a resource id, and the store calls that follow name the store by that id
  // instead of by its path.
  auto rid = call("signin", "plugin:store|load", {{"path", "store.json"}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  ASSERT_TRUE(call("signin", "plugin:store|set", {{"rid", rid.value()}, {"key", "last-authenticated"}, {"value", "x"}}).ok());
  // Native code that opens the store by the same name sees the value at once, with no save call in
  // between.
  EXPECT_EQ(t.app->stores().open("store.json").value()->get_string("last-authenticated"), "x");
  // The answer is a pair of value and found flag: ["x", true] for a stored key and [null, false]
  // for a missing one.
  EXPECT_EQ(call("signin", "plugin:store|get", {{"rid", rid.value()}, {"key", "last-authenticated"}}).value(), json::array({"x", true}));
  EXPECT_EQ(call("signin", "plugin:store|get", {{"rid", rid.value()}, {"key", "none"}}).value(), json::array({nullptr, false}));
  EXPECT_EQ(call("signin", "plugin:store|has", {{"rid", rid.value()}, {"key", "last-authenticated"}}).value(), true);
  EXPECT_EQ(call("signin", "plugin:store|delete", {{"rid", rid.value()}, {"key", "last-authenticated"}}).value(), true);
  // The deleted key was the only one, so the length falls from 1 to 0.
  EXPECT_EQ(call("signin", "plugin:store|length", {{"rid", rid.value()}}).value(), 0);
  // Resource ids belong to the window that got them.
  EXPECT_EQ(error_of("editor-1", "plugin:store|keys", {{"rid", rid.value()}}),
            "resource id " + std::to_string(rid.value().get<std::uint64_t>()) + " is invalid");
  // Covers a climb to the parent, a subfolder, an absolute path and a bare "..", which has no
  // slash but is still no file name.
  for (const char* name : {"../store.json", "a/b.json", "/tmp/x.json", ".."})
    EXPECT_EQ(error_of("editor-1", "plugin:store|load", {{"path", name}}), std::string("store names are plain file names: ") + name);
  // Asking for a store that was not loaded answers null; it is not an error.
  EXPECT_EQ(call("editor-1", "plugin:store|get_store", {{"path", "never.json"}}).value(), nullptr);
  // After the close the id is no longer valid, even for the window that got it.
  ASSERT_TRUE(call("signin", "plugin:resources|close", {{"rid", rid.value()}}).ok());
  EXPECT_FALSE(call("signin", "plugin:store|keys", {{"rid", rid.value()}}).ok());
}

TEST_F(PageServicesTest, EventsStayWithTheCallingWindow) {
  // The listen call answers an id, which unlisten needs together with the event name.
  auto id = call("editor-1", "plugin:event|listen", {{"event", "custom"}, {"target", "editor-1"}});
  ASSERT_TRUE(id.ok()) << id.error();
  ASSERT_TRUE(call("editor-1", "plugin:event|emit", {{"event", "custom"}, {"payload", {{"a", 1}}}}).ok());
  t.controls->run_until_idle();
  auto events = t.controls->events_for("editor-1");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, json({{"a", 1}}));
  // The emit above named no target, yet it reached only the window that made the call.
  EXPECT_TRUE(t.controls->events_for("editor-2").empty());
  // The first three names come from the list the fixture gives to the builder.
  // "window:close-requested" is not in that list and is refused all the same.
  for (const char* native : {"save", "theme", "mode", "window:close-requested"})
    EXPECT_EQ(error_of("editor-1", "plugin:event|emit", {{"event", native}}), std::string("the event ") + native + " is sent only by the shell");
  EXPECT_EQ(error_of("editor-1", "plugin:event|emit_to", {{"event", "custom"}, {"target", "editor-2"}}),
            "events may only be sent to the calling window");
  ASSERT_TRUE(call("editor-1", "plugin:event|unlisten", {{"event", "custom"}, {"eventId", id.value()}}).ok());
  // Emitting without a listener succeeds. The expected count of 1 below is the first event,
  // because the record keeps what was delivered earlier.
  ASSERT_TRUE(call("editor-1", "plugin:event|emit", {{"event", "custom"}}).ok());
  t.controls->run_until_idle();
  EXPECT_EQ(t.controls->events_for("editor-1").size(), 1u);  // no listener left: dropped
}

TEST_F(PageServicesTest, WindowOperationsOnTheCallingWindowOnly) {
  // The title must come back with its outer spaces, not trimmed.
  ASSERT_TRUE(t.app->window("editor-1")->set_title("  raw  ").ok());
  EXPECT_EQ(call("editor-1", "plugin:window|title").value(), "  raw  ");
  // A label other than the caller's is refused, and the next check makes sure that editor-2 was
  // left alone. Without a label the operation applies to the calling window.
  EXPECT_EQ(error_of("editor-1", "plugin:window|destroy", {{"label", "editor-2"}}), "window operations act only on the calling window");
  EXPECT_TRUE(t.app->window("editor-2"));
  ASSERT_TRUE(call("editor-2", "plugin:window|destroy").ok());
  EXPECT_FALSE(t.app->window("editor-2"));
  EXPECT_FALSE(t.controls->native_window_exists("editor-2"));
  // A close is checked after run_until_idle, while the destroy above is expected to have taken
  // effect when the call returns.
  ASSERT_TRUE(call("signin", "plugin:window|close").ok());
  t.controls->run_until_idle();
  EXPECT_FALSE(t.app->window("signin"));  // no close listener: the window goes
}

TEST_F(PageServicesTest, UrlOpenerOnlyForWebMailAndPhone) {
  for (const char* url : {"https://example.org/a", "http://example.org", "mailto:a@example.org", "tel:+100"})
    EXPECT_TRUE(call("editor-1", "plugin:opener|open_url", {{"url", url}}).ok()) << url;
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "HTTPS://example.org", "ftp://x"})
    EXPECT_EQ(error_of("signin", "plugin:opener|open_url", {{"url", url}}), std::string("Not allowed to open url ") + url);
  // The record holds the accepted addresses in call order, so it also shows that no refused
  // address was opened.
  EXPECT_EQ(t.controls->opened_urls(),
            (std::vector<std::string>{"https://example.org/a", "http://example.org", "mailto:a@example.org", "tel:+100"}));
}

// A web request takes three steps: fetch answers a resource id, fetch_send answers status, address
// and headers, and fetch_read_body hands out the body in pieces. The inner block destroys the
// application before the server is stopped.
TEST(PageWebRequests, ScopeRedirectsAndBodies) {
  httplib::Server server;
  server.Get("/app/auth/request", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  // The target is in an address block reserved for documentation, so following the redirect could
  // not produce the 302 expected below.
  server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("http://192.0.2.1/elsewhere"); });
  server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body + "|" + req.get_header_value("X-Device"), "text/plain");
  });
  // Binding first makes the port known before the serving thread starts; listen_after_bind then
  // blocks that thread until stop is called.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  {
    // Replaces the account origin with the local server's address, so that requests to this server
    // fall within the allowed scope.
    auto constants = context::compiled_constants();
    constants.accountApiOrigin = origin;
    TestApp t({}, {}, context::inner(context::embedded_asset_table(), constants));
    t.open("signin", "/signin.html");
    auto call = [&](const std::string& name, json args) { return t.controls->call("signin", name, std::move(args)); };
    // Collects the body until a piece says it is done. A failed read is recorded and ends the loop
    // too, returning what has arrived so far, so the test cannot spin.
    auto read_all = [&](const json& rid) {
      std::string body;
      for (;;) {
        auto piece = call("plugin:http|fetch_read_body", {{"rid", rid}});
        EXPECT_TRUE(piece.ok()) << piece.error();
        if (!piece.ok() || piece.value()["done"] == true) return body;
        gsize length = 0;
        guchar* bytes = g_base64_decode(piece.value()["chunk"].get<std::string>().c_str(), &length);
        // Appends by length, so zero bytes in a chunk would be kept. The decoded buffer belongs to
        // the caller and is released with g_free.
        body.append(reinterpret_cast<char*>(bytes), length);
        g_free(bytes);
      }
    };

    // Three near misses of the allowed origin: a longer port (40000 would become 400000), a host
    // that only begins like the allowed one, and a different scheme. A plain prefix comparison
    // would let the first one through.
    for (std::string url : {origin + "0/app/auth/request", "http://127.0.0.1.evil/" + std::to_string(port),
                            "https://127.0.0.1:" + std::to_string(port) + "/app"}) {
      auto refused = call("plugin:http|fetch", {{"clientConfig", {{"method", "GET"}, {"url", url}}}});
      ASSERT_FALSE(refused.ok()) << url;
      EXPECT_EQ(refused.error(), "url not allowed on the configured scope: " + url);
    }

    auto rid = call("plugin:http|fetch", {{"clientConfig", {{"method", "GET"}, {"url", origin + "/app/auth/request"}}}});
    ASSERT_TRUE(rid.ok()) << rid.error();
    auto head = call("plugin:http|fetch_send", {{"rid", rid.value()}});
    ASSERT_TRUE(head.ok()) << head.error();
    EXPECT_EQ(head.value()["status"], 200);
    EXPECT_EQ(head.value()["url"], origin + "/app/auth/request");
    EXPECT_EQ(read_all(rid.value()), "hello");

    // A redirect comes back as it is; nothing is fetched from its target.
    auto moved = call("plugin:http|fetch", {{"clientConfig", {{"method", "GET"}, {"url", origin + "/moved"}}}});
    auto moved_head = call("plugin:http|fetch_send", {{"rid", moved.value()}});
    ASSERT_TRUE(moved_head.ok()) << moved_head.error();
    EXPECT_EQ(moved_head.value()["status"], 302);
    bool has_location = false;
    // Headers arrive as pairs of name and value. The loop looks through the whole list, so other
    // headers and their order do not matter.
    for (auto& header : moved_head.value()["headers"])
      has_location = has_location || (header[0] == "Location" && header[1] == "http://192.0.2.1/elsewhere");
    EXPECT_TRUE(has_location);

    // The echo route joins the body and the X-Device header with "|", so "body|d1" shows that the
    // decoded data and the header both arrived.
    auto posted = call("plugin:http|fetch", {{"clientConfig",
                                              {{"method", "POST"}, {"url", origin + "/echo"}, {"headers", {{"X-Device", "d1"}}},
                                               {"data", "Ym9keQ=="}}}});
    ASSERT_TRUE(call("plugin:http|fetch_send", {{"rid", posted.value()}}).ok());
    EXPECT_EQ(read_all(posted.value()), "body|d1");

    // Cancelling before the send makes the id unusable: the later fetch_send must fail.
    auto cancelled = call("plugin:http|fetch", {{"clientConfig", {{"method", "GET"}, {"url", origin + "/app/auth/request"}}}});
    ASSERT_TRUE(call("plugin:http|fetch_cancel", {{"rid", cancelled.value()}}).ok());
    auto after = call("plugin:http|fetch_send", {{"rid", cancelled.value()}});
    EXPECT_FALSE(after.ok());
  }
  // The stop makes listen_after_bind return, and only then can join finish. A std::thread
  // destroyed while still joinable would end the program.
  server.stop();
  serving.join();
}

}  // namespace
