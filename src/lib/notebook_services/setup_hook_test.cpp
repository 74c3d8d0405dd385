/*
 * Tests the port cell, the page configuration built from it and the set-up hook that starts the
 * server. Most cases make their own PortCell with a chosen picker, so that they neither depend on
 * the process's port nor disturb it. One case goes through the default serve step and the shared
 * port, and asks the server for a page over a real connection.
 */
#include "lib/notebook_services/setup_hook.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <regex>
#include <thread>

#include "lib/notebook_services/services.h"
#include "lib/notebook_services/resource_server.h"
#include "lib/notebook_services/testing/services.h"
#include "settings.h"
#include "shell/output.h"

namespace notebook_services {
namespace {

using namespace notebook_services::testing;
namespace fs = std::filesystem;

TEST(WorkerConfig, CompactJsonInKeyOrderThatDiffersOnlyInRoot) {
  PortCell port([] { return Listeners{4711, {}}; });
  std::string a = "editor-0b6f3c1e-5d3a-4c7e-9f1a-2b3c4d5e6f70", b = "editor-9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a";
  std::string first = get_worker_config(a, port);
  // The back-reference \1 makes the port in "root" repeat the one in "origin", and the anchors
  // leave no room for spaces or further keys.
  std::regex form(R"re(^\{"origin":"http://localhost:(\d+)","path":"index\.html","proxy":"([^"]*)","root":"http://localhost:\1/(editor-[0-9a-f-]{36})/"\}$)re");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(first, match, form)) << first;
  EXPECT_EQ(match[1].str(), "4711");
  EXPECT_EQ(match[2].str(), settings::fetchProxyOrigin);
  EXPECT_EQ(match[3].str(), a);
  std::string second = get_worker_config(b, port);
  // Putting the first label in place of the second must give back the first text, which shows that
  // the label is the only difference.
  EXPECT_EQ(std::regex_replace(second, std::regex(b), a), first);
  EXPECT_EQ(get_worker_config(a, port), first);
  EXPECT_EQ(get_worker_config("main", port),
            R"({"origin":"http://localhost:4711","path":"index.html","proxy":")" + std::string(settings::fetchProxyOrigin) +
                R"(","root":"http://localhost:4711/main/"})");
}

TEST(Port, PickedOnceEvenByConcurrentFirstReaders) {
  std::atomic<int> picks{0};
  PortCell port([&] {
    ++picks;
    // Holds the first pick open for 50 ms, so that the other readers arrive while it is still
    // running.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Listeners{5123, {}};
  });
  std::vector<std::thread> readers;
  std::vector<std::uint16_t> seen(16);
  // Each thread writes only its own element of `seen`, so the vector needs no lock; the joins come
  // before the reads.
  for (int i = 0; i < 16; ++i) readers.emplace_back([&, i] { seen[i] = port.get(); });
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(picks, 1);
  for (auto value : seen) EXPECT_EQ(value, 5123);
}

TEST(Port, AFailedPickStaysFailed) {
  std::atomic<int> picks{0};
  PortCell port([&]() -> std::optional<Listeners> {
    ++picks;
    return std::nullopt;
  });
  // The second round must throw the same error from the remembered failure, without calling the
  // picker again; the count of 1 below checks that.
  for (int i = 0; i < 2; ++i) {
    try {
      port.get();
      ADD_FAILURE() << "the pick failed; no port may come out";
    } catch (const std::runtime_error& failure) {
      EXPECT_STREQ(failure.what(), "Failed to find unused port");
    }
  }
  EXPECT_THROW(get_worker_config("editor-x", port), std::runtime_error);
  EXPECT_EQ(picks, 1);

  // A server on such a port says so and ends; nothing else happens.
  std::vector<std::string> lines;
  shell::set_output_sink([&](shell::Stream, std::string_view line) { lines.emplace_back(line); });
  // Called on the test's own thread, so it must return by itself for the test to go on.
  serve_resources("/nonexistent", port);
  // The sink refers to the local `lines`, so it is taken out before that vector goes away.
  shell::set_output_sink({});
  EXPECT_EQ(lines, std::vector<std::string>{"Failed to find unused port"});
  EXPECT_EQ(picks, 1);
}

TEST(Port, TheRealPickerHoldsTheLoopbackPort) {
  auto listeners = pick_loopback_port();
  ASSERT_TRUE(listeners);
  EXPECT_NE(listeners->port, 0);
  ASSERT_FALSE(listeners->sockets.empty());
  int fd = connect_loopback(listeners->port);  // already listening before any server runs
  EXPECT_GE(fd, 0);
  ::close(fd);
  // No server took these sockets over, so the test closes them itself.
  for (int socket : listeners->sockets) ::close(socket);
}

// The hook on the process's own port: the server answers on the very port that
// every configuration names, from the worker folder under the resource directory.
TEST(SetupHook, ServesTheWorkerFolderOnTheConfiguredPort) {
  TempDir resources;
  write_file(resources / "worker/index.html", "<!doctype html>runtime page");
  std::vector<std::string> order;
  std::mutex mutex;
  std::condition_variable serving;
  auto record = [&](std::string step) {
    // The third step is recorded on the server thread while this thread may be reading `order`,
    // hence the lock.
    std::lock_guard lock(mutex);
    order.push_back(std::move(step));
    serving.notify_all();
  };
  // Only the serve step of the defaults is used; the empty update starter given here is never run.
  auto defaults = default_setup_steps([] {});
  setup_hook({[&] { record("update task"); },
              [&] {
                record("resource directory");
                return resources.path();
              },
              [&, serve = defaults.serve](fs::path worker) {
                EXPECT_EQ(worker, resources / "worker");
                record("server");
                serve(std::move(worker));
              }});
  {
    std::unique_lock lock(mutex);
    // The predicate also covers steps recorded before the wait begins. After 10 seconds the wait
    // gives up, and the comparison below shows which steps are missing.
    serving.wait_for(lock, std::chrono::seconds(10), [&] { return order.size() == 3; });
  }
  EXPECT_EQ(order, (std::vector<std::string>{"update task", "resource directory", "server"}));

  auto config = nlohmann::json::parse(get_worker_config(fresh_label()));
  std::uint16_t port = static_cast<std::uint16_t>(std::stoi(config["origin"].get<std::string>().substr(17)));
  auto response = http_get(port, "/index.html");
  // "server" is recorded before serve is called, so the first request may come early. Status 0
  // means that no response was read; up to 100 more tries, 20 ms apart, allow about two seconds.
  for (int i = 0; i < 100 && response.status == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    response = http_get(port, "/index.html");
  }
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "<!doctype html>runtime page");
}

TEST(SetupHook, AMissingWorkerFolderIsNoFailure) {
  TempDir resources;
  PortCell port(pick_loopback_port);
  setup_hook({[] {}, [&] { return resources.path(); },
              [&](fs::path worker) { serve_resources(std::move(worker), port); }});
  // Whichever of this call and the server thread reads the cell first makes the pick; both get the
  // same port.
  auto response = http_get(port.get(), "/index.html");
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "File not found");
}

TEST(SetupHookDeathTest, AnUnknownResourceDirectoryStopsTheProcess) {
  // This style runs the death test in a freshly started copy of the test program, because a plain
  // fork is unreliable once other threads, such as detached servers, are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(setup_hook({[] {}, []() -> fs::path { throw std::runtime_error("no executable path"); },
                          [](fs::path) {}}),
              ::testing::ExitedWithCode(101), "Failed to resolve resource directory: no executable path");
}

}  // namespace
}  // namespace notebook_services
