/*
 * Runs the update task against an HTTPS feed and package server on loopback and compares its
 * output lines, and often the install tree, with what each case expects. UpdateFixture holds the
 * answers that a test sets before a run and the requests that the server saw, and its run method
 * captures the output of one run. The handlers work while the test's thread is blocked in the
 * update, so they take the fixture's mutex around shared state. The last tests start from the
 * application object and from a feed program run as a child process.
 */
#include "lib/update/autoupdate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <regex>

#include "lib/update/http_updater.h"
#include "lib/update/testing/update.h"
#include "settings.h"
#include "shell/output.h"
#include "shell/process.h"

namespace app {
namespace {

using namespace app::update::testing;

// Order is kept within each stream, but not between the two.
struct Lines {
  std::vector<std::string> out, err;
};

const char* const kChecking = "checking for update\u2026";

// Takes the program's output lines while it lives; `on_line` sees each one as it comes.
class CapturedOutput {
 public:
  CapturedOutput() {
    // The sink holds `this`, so the destructor has to clear it before the mutex and the lines are
    // destroyed.
    shell::set_output_sink([this](shell::Stream stream, std::string_view text) {
      std::lock_guard lock(mutex_);
      (stream == shell::Stream::out ? lines_.out : lines_.err).emplace_back(text);
      changed_.notify_all();
    });
  }
  ~CapturedOutput() { shell::set_output_sink({}); }
  Lines lines() {
    // Returns a copy made under the lock, since a task on another thread may still be adding
    // lines.
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Waits (a while at most) until standard output has shown `line`.
  void wait_for(const std::string& line) {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first wait, so a line that came earlier counts too. After
    // 20 seconds the wait simply ends, and the test fails on its line comparison instead of
    // hanging.
    changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      return std::find(lines_.out.begin(), lines_.out.end(), line) != lines_.out.end();
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Lines lines_;
};

// An install tree of 1.6.0 and an HTTPS feed with its package server, both on loopback.
struct UpdateFixture {
  TempDir dir;
  fs::path root = dir.path() / "Quorvalent Desktop";
  std::mutex mutex;
  int feed_status = 200;
  std::string feed_body;
  std::string package;
  // Filled by the two feed routes and the package route; the routes that send their body in pieces
  // leave no entry.
  std::vector<httplib::Request> requests;
  std::function<void(httplib::SSLServer&)> extra_routes;
  // Declared after the mutex, the feed text and the request list, so it is destroyed before them
  // and its handlers never outlive what they use.
  std::unique_ptr<HttpsServer> server;
  // Set only while run is at work. The two-piece route waits on it, so that route must be fetched
  // through run.
  CapturedOutput* output = nullptr;

  UpdateFixture() {
    make_install_tree(root, "1.6.0");
    server = std::make_unique<HttpsServer>([this](httplib::SSLServer& routes) {
      routes.Get("/latest.json", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        response.status = feed_status;
        // A 204 answer carries no body, so the feed text a test has set is not sent with it.
        if (feed_status != 204) response.set_content(feed_body, "application/json");
      });
      routes.Get("/down/latest.json", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        // Fails whatever feed_status says, so one address can be down while the other answers.
        response.status = 503;
      });
      routes.Get("/package.tar.gz", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        // An empty package stands for none. Tests that only care which package was picked rely on
        // this 404 to end the run before anything is installed.
        if (package.empty()) response.status = 404;
        else response.set_content(package, "application/octet-stream");
      });
      routes.Get("/two-pieces", [this](const httplib::Request&, httplib::Response& response) {
        // The length of 1000 is announced up front, which is why the progress lines can show a
        // total.
        response.set_content_provider(1000, "application/octet-stream",
                                      [this](size_t offset, size_t, httplib::DataSink& sink) {
                                        // The provider is called again with the offset reached so
                                        // far: 0 sends 400 bytes, 400 sends the other 600. Holding
                                        // the second piece back until the first has been reported
                                        // keeps the client from reading both as one, which would
                                        // print a single progress line.
                                        const std::string bytes(offset == 0 ? 400 : 600, 'x');
                                        sink.write(bytes.data(), bytes.size());
                                        // The second piece only once the first has been seen.
                                        if (offset == 0) output->wait_for("downloaded 400 from Some(1000)");
                                        return true;
                                      });
      });
      routes.Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
        // A chunked answer announces no length, so progress is printed with "None". Offsets 0, 300
        // and 600 each send 300 bytes, and offset 900 ends the body.
        response.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
          if (offset >= 900) {
            sink.done();
            return true;
          }
          const std::string bytes(300, 'y');
          sink.write(bytes.data(), bytes.size());
          return true;
        });
      });
    });
  }

  std::string url(const std::string& path) const { return server->origin() + path; }

  shell::UpdaterSettings settings() const {
    // The feed addresses, the public key (the whole key file in base64) and the running version,
    // which matches the install tree made in the constructor.
    return {{url("/latest.json")}, base64(read_file(fixtures() / "release.pub")), "1.6.0"};
  }
  update::UpdaterOptions options() const {
    update::UpdaterOptions options;
    options.executable_dir = root / "bin";
    // Without this authority the server's certificate is refused and no request gets through.
    options.test_ca_file = certificates().ca;
    return options;
  }

  Lines run(const shell::UpdaterSettings& with, const update::UpdaterOptions& using_options) {
    CapturedOutput captured;
    // The two-piece route reads this pointer during the update, so it is set before the task
    // starts and cleared before `captured` goes out of scope.
    output = &captured;
    autoupdate([&] { return update::make_updater(with, using_options); });
    output = nullptr;
    return captured.lines();
  }
  Lines run() { return run(settings(), options()); }

  // A feed offering `version` with the package at `path` for `platform`.
  std::string feed(const std::string& version, const std::string& platform = "linux-x86_64",
                   const std::string& path = "/package.tar.gz", const std::string& signature = "c2ln") const {
    // Tests that expect an installation pass a signature of their own; the default serves those
    // that end earlier or expect a failure.
    return nlohmann::json{{"version", version},
                          {"pub_date", "2026-01-27T09:30:05Z"},
                          {"platforms", {{platform, {{"url", url(path)}, {"signature", signature}}}}}}
        .dump();
  }
  std::vector<std::string> requested_paths() {
    std::lock_guard lock(mutex);
    std::vector<std::string> paths;
    for (auto& request : requests) paths.push_back(request.path);
    return paths;
  }
  // The names next to the install tree, so that anything left over from a download or an exchange
  // of folders shows up.
  std::vector<std::string> beside() const { return names_in(dir.path()); }
};

std::vector<std::string> out_lines(std::initializer_list<const char*> rest) {
  // Every run prints this line before it builds its updater, so callers list only what follows it.
  std::vector<std::string> lines = {kChecking};
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

// The prefix is spelled out again here, so that a change to the program's wording makes the tests
// fail.
std::string failure(const std::string& description) { return "unable to check for update: " + description; }

TEST(Autoupdate, TheFeedDecidesWhetherThereIsAnUpdate) {
  // With `offered` set the run goes on to the download, with `error` set the check fails, and with
  // neither there is no update.
  struct Case {
    const char* name;
    int status;
    std::function<std::string(UpdateFixture&)> body;
    const char* offered;      // the version downloaded, or nullptr when there is none
    const char* error;        // the description on standard error, or nullptr
  };
  // A function rather than a text, because the package address inside the feed is known only once
  // the fixture's server exists.
  const auto plain = [](const char* version) {
    return [version](UpdateFixture& f) { return f.feed(version); };
  };
  // The running version is 1.6.0. A pre-release sorts below its own release, so 1.6.0-beta.1 is no
  // update while 1.6.1-beta.1 is. Build metadata has no rank in semantic versioning, yet 1.6.0+1
  // is offered here. Leading "v"s are dropped from the printed version. The row with other keys at
  // the running version shows that a missing platform is an error even when the version is not
  // newer.
  const Case cases[] = {
      {"the running version with a v", 200, plain("v1.6.0"), nullptr, nullptr},
      {"a newer version with two v", 200, plain("vv1.7.0"), "1.7.0", nullptr},
      {"a pre-release of the next patch", 200, plain("1.6.1-beta.1"), "1.6.1-beta.1", nullptr},
      {"a pre-release of the running version", 200, plain("1.6.0-beta.1"), nullptr, nullptr},
      {"build metadata counts", 200, plain("1.6.0+1"), "1.6.0+1", nullptr},
      {"an older version", 200, plain("1.5.9"), nullptr, nullptr},
      {"no content", 204, plain("9.0.0"), nullptr, nullptr},
      {"a server error", 500, plain("9.0.0"), nullptr, "the update feed answered with status 500"},
      {"only the plain platform key", 200, [](UpdateFixture& f) { return f.feed("1.7.0", "linux-x86_64"); }, "1.7.0",
       nullptr},
      {"only the darwin keys", 200,
       [](UpdateFixture& f) {
         auto feed = nlohmann::json::parse(f.feed("1.7.0", "darwin-aarch64-app"));
         // Both spellings of the foreign platform are present, so the error cannot come from a
         // missing "-app" suffix.
         feed["platforms"]["darwin-aarch64"] = feed["platforms"]["darwin-aarch64-app"];
         return feed.dump();
       },
       nullptr, "the update feed has no package for the platform linux-x86_64-app or linux-x86_64"},
      {"other keys at the running version", 200, [](UpdateFixture& f) { return f.feed("1.6.0", "windows-x86_64"); },
       nullptr, "the update feed has no package for the platform linux-x86_64-app or linux-x86_64"},
      {"no platforms and no url", 200, [](UpdateFixture&) { return std::string(R"({"version":"1.7.0","signature":"s"})"); },
       nullptr, "the update feed's document has no \"url\""},
      {"no platforms, with url and signature", 200,
       [](UpdateFixture& f) {
         // Without "platforms", the address and signature at the top level are used.
         return nlohmann::json{{"version", "1.7.0"}, {"url", f.url("/package.tar.gz")}, {"signature", "c2ln"}}.dump();
       },
       "1.7.0", nullptr},
      {"an invalid pub_date", 200,
       [](UpdateFixture& f) {
         auto feed = nlohmann::json::parse(f.feed("1.7.0"));
         // A valid date, but without the time and offset that RFC 3339 asks for.
         feed["pub_date"] = "2026-01-27";
         return feed.dump();
       },
       nullptr, "the update feed's \"pub_date\" is not an RFC 3339 time: 2026-01-27"},
      {"not a feed document", 200, [](UpdateFixture&) { return std::string("<html>"); }, nullptr,
       "the update feed is not a JSON object"},
  };
  // One fixture serves all rows because none of them installs anything; the snapshot taken here is
  // compared once, after the last row.
  UpdateFixture fixture;
  const auto before = snapshot(fixture.root);
  for (const auto& c : cases) {
    {
      std::lock_guard lock(fixture.mutex);
      fixture.feed_status = c.status;
      // Runs with the mutex held, so a body function may call feed and url, which take no lock,
      // but not requested_paths, which would lock the same mutex again.
      fixture.feed_body = c.body(fixture);
      // Cleared so that the paths checked below belong to this row alone.
      fixture.requests.clear();
    }
    const Lines lines = fixture.run();
    std::vector<std::string> expected_out = {kChecking};
    std::vector<std::string> expected_err;
    if (c.offered) {
      // The package server has nothing: the download fails, which shows what was picked.
      expected_out.push_back(std::string("downloading ") + c.offered);
      expected_err.push_back(failure("the package download answered with status 404"));
      EXPECT_EQ(fixture.requested_paths(), (std::vector<std::string>{"/latest.json", "/package.tar.gz"})) << c.name;
    } else if (c.error) {
      expected_err.push_back(failure(c.error));
    } else {
      expected_out.push_back("no update is available");
    }
    EXPECT_EQ(lines.out, expected_out) << c.name;
    EXPECT_EQ(lines.err, expected_err) << c.name;
  }
  EXPECT_EQ(snapshot(fixture.root), before);
}

TEST(Autoupdate, RequestsCarryTheirAcceptAndUserAgent) {
  UpdateFixture fixture;
  fixture.feed_body = fixture.feed("1.7.0");
  (void)fixture.run();
  // Held to the end of the test, so no further run may follow: its handlers would wait for this
  // lock.
  std::lock_guard lock(fixture.mutex);
  // The feed first, then the package. The second request is answered with 404, but it is recorded
  // before that.
  ASSERT_EQ(fixture.requests.size(), 2u);
  EXPECT_EQ(fixture.requests[0].get_header_value("Accept"), "application/json");
  EXPECT_EQ(fixture.requests[1].get_header_value("Accept"), "application/octet-stream");
  // The version in the header is the running one from the settings, not the offered 1.7.0.
  for (auto& request : fixture.requests) EXPECT_EQ(request.get_header_value("User-Agent"), "Quorvalent-Updater/1.6.0");
}

TEST(Autoupdate, AFailingAddressGivesWayToTheNext) {
  UpdateFixture fixture;
  fixture.feed_body = fixture.feed("1.6.0");
  auto settings = fixture.settings();
  // The first address answers 503, so "no update is available" can only come from the second.
  settings.endpoints = {fixture.url("/down/latest.json"), fixture.url("/latest.json")};
  EXPECT_EQ(fixture.run(settings, fixture.options()).out, out_lines({"no update is available"}));

  settings.endpoints = {fixture.url("/latest.json"), fixture.url("/down/latest.json")};
  // Now the first address answers 200 with a document that lacks everything needed. That counts as
  // a failure too and leads on to the next address, and the error printed is that of the last one
  // tried.
  fixture.feed_body = "{}";
  auto lines = fixture.run(settings, fixture.options());
  EXPECT_EQ(lines.out, out_lines({}));
  EXPECT_EQ(lines.err, std::vector<std::string>{failure("the update feed answered with status 503")});
}

TEST(Autoupdate, TheUpdaterRefusesWhatItCannotTrust) {
  UpdateFixture fixture;
  fixture.feed_body = fixture.feed("1.7.0");
  const auto before = snapshot(fixture.root);
  struct Case {
    const char* name;
    // Alters the fixture's working settings in place, so each row differs from them in one point.
    std::function<void(shell::UpdaterSettings&, update::UpdaterOptions&)> change;
    std::string error;
  };
  // For the install tree row, the folder "bin" lies directly in the temporary folder, so the
  // marker is looked for one level up, in that folder, while the real tree sits beside it.
  const Case cases[] = {
      {"a plain http feed",
       [&](auto& settings, auto&) { settings.endpoints = {"http://127.0.0.1:1/latest.json"}; },
       "the update feed address does not use https: http://127.0.0.1:1/latest.json"},
      {"no feed address", [](auto& settings, auto&) { settings.endpoints.clear(); }, "no update feed address is configured"},
      {"not inside an install tree", [&](auto&, auto& options) { options.executable_dir = fixture.dir.path() / "bin"; },
       "the program is not running from an install tree: no install-tree.json in " + fixture.dir.path().string()},
  };
  for (const auto& c : cases) {
    auto settings = fixture.settings();
    auto options = fixture.options();
    c.change(settings, options);
    auto lines = fixture.run(settings, options);
    EXPECT_EQ(lines.out, out_lines({})) << c.name;
    EXPECT_EQ(lines.err, std::vector<std::string>{failure(c.error)}) << c.name;
  }
  // The list was never cleared, so this covers all rows: each refusal comes before the first
  // request.
  EXPECT_TRUE(fixture.requested_paths().empty());

  // The test authority is trusted only when it is handed over.
  auto options = fixture.options();
  options.test_ca_file.reset();
  auto lines = fixture.run(fixture.settings(), options);
  EXPECT_EQ(lines.out, out_lines({}));
  ASSERT_EQ(lines.err.size(), 1u);
  // The rest of the message comes from the TLS side, so only the fixed beginning and the word
  // "certificate" are compared.
  EXPECT_TRUE(lines.err[0].starts_with(failure("the update feed could not be reached: "))) << lines.err[0];
  EXPECT_NE(lines.err[0].find("certificate"), std::string::npos) << lines.err[0];

  // A package address that is not https is not fetched.
  fixture.feed_body = nlohmann::json{{"version", "1.7.0"}, {"url", "http://127.0.0.1:1/p.tar.gz"}, {"signature", "c2ln"}}.dump();
  lines = fixture.run();
  // The offer is announced before the package address is checked, so the "downloading" line is
  // already out when the refusal comes.
  EXPECT_EQ(lines.out, out_lines({"downloading 1.7.0"}));
  EXPECT_EQ(lines.err, std::vector<std::string>{failure("the package address does not use https: http://127.0.0.1:1/p.tar.gz")});
  EXPECT_EQ(snapshot(fixture.root), before);
}

TEST(Autoupdate, OnlyAVerifiedPackageIsInstalled) {
  const std::string package = read_file(fixtures() / "package-1.7.0.tar.gz");
  const std::string hashed = read_file(fixtures() / "package-1.7.0.tar.gz.hashed.minisig");
  const std::string key = base64(read_file(fixtures() / "release.pub"));
  std::string flipped = package;
  // Flips a single bit and keeps the size, so the progress line looks the same and only the
  // signature can tell.
  flipped[100] ^= 0x20;
  std::string edited = hashed;
  // Changes "file:" to "name:" inside the trusted comment. The signature of the package itself
  // still matches; what fails is minisign's second signature, which covers the comment.
  edited.replace(edited.find("file:package"), 4, "name");
  struct Case {
    const char* name;
    // The signature is the whole .minisig file in base64, as the feed carries it.
    std::string package, signature, key;
    const char* error;  // nullptr: installed
  };
  // minisign has two signature forms, one over a hash of the file and an older one over the file
  // itself, and both must install. A foreign key is told apart from a mismatch by its key id. The
  // cut-off package is served with its own shorter length, so the download succeeds and the
  // signature has to catch it.
  const Case cases[] = {
      {"hashed (ED)", package, base64(hashed), key, nullptr},
      {"legacy (Ed)", package, base64(read_file(fixtures() / "package-1.7.0.tar.gz.legacy.minisig")), key, nullptr},
      {"another key id", package, base64(read_file(fixtures() / "package-1.7.0.tar.gz.other-key.minisig")), key,
       "the package was signed with another key"},
      {"a flipped package byte", flipped, base64(hashed), key, "the package signature does not match the package"},
      {"a cut-off package", package.substr(0, 200), base64(hashed), key,
       "the package signature does not match the package"},
      {"an edited trusted comment", package, base64(edited), key,
       "the trusted comment of the package signature is not the signer's"},
      {"bad base64", package, "UlVRWUR1NlJ*", key, "the package signature is not base64"},
      {"an empty public key", package, base64(hashed), "", "the update public key is empty"},
  };
  for (const auto& c : cases) {
    // A new fixture for each row, because a row that installs changes the tree.
    UpdateFixture fixture;
    // Offered under the "-app" key, the more specific of the two names that the updater looks up.
    fixture.feed_body = fixture.feed("v1.7.0", "linux-x86_64-app", "/package.tar.gz", c.signature);
    fixture.package = c.package;
    const auto before = snapshot(fixture.root);
    auto settings = fixture.settings();
    settings.pubkey = c.key;
    const Lines lines = fixture.run(settings, fixture.options());
    // The package is expected to arrive in one piece: one line, with the count equal to the total.
    const std::string progress = "downloaded " + std::to_string(c.package.size()) + " from Some(" +
                                 std::to_string(c.package.size()) + ")";
    if (c.error) {
      // All failing rows expect a finished download, even those with an unusable key or signature
      // text, since verification starts after the last byte.
      EXPECT_EQ(lines.out, out_lines({"downloading 1.7.0", progress.c_str(), "download finished"})) << c.name;
      EXPECT_EQ(lines.err, std::vector<std::string>{failure(c.error)}) << c.name;
      EXPECT_EQ(snapshot(fixture.root), before) << c.name;
    } else {
      EXPECT_EQ(lines.out, out_lines({"downloading 1.7.0", progress.c_str(), "download finished",
                                      "new version installed; relaunch to update"}))
          << c.name;
      // The text after << is evaluated only when the check fails, that is when there is a line, so
      // err[0] is not read on an empty list.
      EXPECT_TRUE(lines.err.empty()) << c.name << ": " << lines.err[0];
      EXPECT_EQ(read_file(fixture.root / "install-tree.json"), "{\"version\":\"1.7.0\"}\n") << c.name;
      EXPECT_EQ(read_file(fixture.root / "bin/quorvalent-desktop"), "#!/bin/sh\necho \"version 1.7.0\"\n");
      // The mode has to survive unpacking, or the new program could not be started.
      EXPECT_EQ(fs::status(fixture.root / "bin/quorvalent-desktop").permissions(), fs::perms(0755));
      EXPECT_TRUE(fs::exists(fixture.root / "resources/worker/index.html"));
    }
    // Checked for installed and refused packages alike: neither may leave a download, an unpacked
    // copy or the old tree behind.
    EXPECT_EQ(fixture.beside(), std::vector<std::string>{"Quorvalent Desktop"}) << c.name;
  }
}

TEST(Autoupdate, ProgressCountsTheBytesReceived) {
  UpdateFixture fixture;
  fixture.feed_body = fixture.feed("1.7.0", "linux-x86_64", "/two-pieces");
  Lines lines = fixture.run();
  EXPECT_EQ(lines.out, out_lines({"downloading 1.7.0", "downloaded 400 from Some(1000)",
                                  "downloaded 1000 from Some(1000)", "download finished"}));
  // The filler bytes do not pass verification, so exactly one error follows; its text does not
  // matter here.
  ASSERT_EQ(lines.err.size(), 1u);

  fixture.feed_body = fixture.feed("1.7.0", "linux-x86_64", "/chunked");
  lines = fixture.run();
  // At least the checking line, the downloading line, one progress line and the finishing line.
  ASSERT_GE(lines.out.size(), 4u);
  EXPECT_EQ(lines.out.back(), "download finished");
  // Chunks may be joined on the way, so the number of progress lines is open, but the last one
  // must show 3 × 300 = 900.
  EXPECT_EQ(lines.out[lines.out.size() - 2], "downloaded 900 from None");
  // Starts after the checking and downloading lines and stops before the finishing line, so it
  // sees progress lines only.
  for (std::size_t i = 2; i + 1 < lines.out.size(); ++i) {
    EXPECT_TRUE(lines.out[i].starts_with("downloaded ") && lines.out[i].ends_with(" from None")) << lines.out[i];
  }
  EXPECT_EQ(progress_line(7, std::nullopt), "downloaded 7 from None");
}

TEST(Autoupdate, TheProgramInItsBuildTreeOnlyChecksAndFails) {
  // The tests run from the build tree, which never carries the install marker.
  shell::testing::TestApp test([](shell::AppBuilder& builder) { builder.register_service(shell::ServiceKind::Updater); });
  CapturedOutput captured;
  start_autoupdate(*test.app);
  // The task runs apart from the test, so its lines are complete only after this wait, which also
  // keeps it from outliving `captured`.
  shell::wait_for_tasks();
  const Lines lines = captured.lines();
  EXPECT_EQ(lines.out, out_lines({}));
  ASSERT_EQ(lines.err.size(), 1u);
  // The message goes on with a folder that depends on where the tests were built, so only its
  // beginning is compared.
  EXPECT_TRUE(lines.err[0].starts_with(failure("the program is not running from an install tree"))) << lines.err[0];

  // This application registers no updater service, so the factory refuses before it looks for an
  // install tree.
  shell::testing::TestApp without_updater;
  CapturedOutput again;
  autoupdate(*without_updater.app);
  EXPECT_EQ(again.lines().err, std::vector<std::string>{failure("the updater service is not registered")});
}

// The stand-in program of scripts/run, on free ports, with its test authority in a
// temporary folder; stopped at the end.
class StandinProgram {
 public:
  StandinProgram() {
    std::string node;
    if (FILE* found = ::popen("command -v node", "r")) {
      char buffer[512] = {};
      // fgets keeps the newline, which the loop below trims. When node is not found, nothing is
      // read and the name stays empty.
      if (std::fgets(buffer, sizeof buffer, found)) node = buffer;
      ::pclose(found);
    }
    while (!node.empty() && std::isspace(static_cast<unsigned char>(node.back()))) node.pop_back();
    if (node.empty()) throw std::runtime_error("node is not installed");
    // With free ports the address is not known beforehand, so the loop below has to read it from
    // the program's output.
    auto spawned = shell::spawn({node,
                                 {(fs::path(QV_SOURCE_DIR) / "tools/standins/main.ts").string(), "--tls-dir",
                                  (tls.path() / "tls").string(), "--parent", std::to_string(::getpid()), "--free-ports"},
                                 std::nullopt});
    if (!spawned) throw std::runtime_error(spawned.error());
    running_.emplace(std::move(*spawned));
    std::string out;
    const std::regex ready("update (https://127\\.0\\.0\\.1:[0-9]+)");
    std::smatch found;
    while (auto event = running_->events.next()) {
      if (event->kind == shell::ProcessEvent::Kind::Terminated) break;
      // Output may arrive in pieces that split a line, so it is gathered and the whole text is
      // searched again after each event.
      if (event->kind == shell::ProcessEvent::Kind::Stdout) out += event->data;
      if (std::regex_search(out, found, ready)) {
        // The match points into the local `out`, so the address is copied before returning.
        origin = found[1];
        return;
      }
    }
    // Reached when the program ends, or its events do, before the address was printed; what it did
    // print goes into the message.
    throw std::runtime_error("the stand-ins did not start: " + out);
  }
  ~StandinProgram() {
    ::kill(running_->child.pid(), SIGTERM);
    // Waits until the process has really ended, because the folder with its certificates is
    // removed right after this body.
    while (auto event = running_->events.next()) {
      if (event->kind == shell::ProcessEvent::Kind::Terminated) break;
    }
  }
  fs::path ca() const { return tls.path() / "tls/ca.pem"; }

  TempDir tls;
  std::string origin;

 private:
  std::optional<shell::Spawned> running_;
};

// The program's own settings of a local build against the stand-in feed: its public key
// verifies what the stand-in signs, and the feed offers the running version.
TEST(Autoupdate, TheLocalStandinFeedAnswersTheProgramsOwnSettings) {
  StandinProgram standins;
  TempDir dir;
  const fs::path root = dir.path() / "Quorvalent Desktop";
  // The install tree and the updater both get the version compiled into the program, so a feed
  // offering that same version must yield no update.
  const std::string version(context::compiled_constants().version);
  make_install_tree(root, version);
  const shell::UpdaterSettings configured{{standins.origin + "/latest.json"}, std::string(settings::updatePublicKey),
                                          version};
  update::UpdaterOptions options;
  options.executable_dir = root / "bin";
  options.test_ca_file = standins.ca();
  CapturedOutput captured;
  autoupdate([&] { return update::make_updater(configured, options); });
  EXPECT_EQ(captured.lines().out, out_lines({"no update is available"}));
  EXPECT_TRUE(captured.lines().err.empty());

  // Its package verifies against the program's key and installs.
  httplib::SSLClient client("127.0.0.1", std::stoi(standins.origin.substr(standins.origin.rfind(':') + 1)));
  // The client is given the child's authority, since its certificate is not signed by one the
  // system knows.
  client.set_ca_cert_path(standins.ca().c_str());
  auto answer = client.Get("/latest.json");
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  // The feed offers the running version, so check would return no offer; the package's address and
  // signature are therefore taken from the document directly.
  const auto package = nlohmann::json::parse(answer->body)["platforms"]["linux-x86_64"];
  auto updater = update::make_updater(configured, options);
  ASSERT_TRUE(updater.ok()) << updater.error();
  // Both callbacks are empty functions, so the updater has to work with nobody listening to its
  // progress.
  auto installed = (*updater)->download_and_install(
      {version, package["url"].get<std::string>(), package["signature"].get<std::string>()}, {}, {});
  ASSERT_TRUE(installed.ok()) << installed.error();
  // The tree began with the fixture's own program, so this text shows that the downloaded package
  // replaced it although the version is the same.
  EXPECT_EQ(read_file(root / "bin/quorvalent-desktop"), "#!/bin/sh\necho \"stand-in package " + version + "\"\n");
}

}  // namespace
}  // namespace app
