/*
 * Checks the store against real files in a temporary folder: when it writes, what it leaves on
 * disk and what a later opening reads back. Several tests put the store in an inner block, because
 * its destructor joins the saver and writes what is pending, so the file can be examined
 * afterwards without a race. Short autosave delays are passed where the timer itself has to get
 * its chance.
 */
#include "shell/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "shell/testing/test_app.h"

namespace {

using namespace std::chrono_literals;
using shell::Store;
using shell::testing::read_file;
using shell::testing::TempDir;

// Polls every 5 ms and gives up after `limit`, so a store that never writes fails the test instead
// of hanging it.
bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(Store, WritesByItselfAfterTheLastChangeAtomicallyWithMode0600) {
  TempDir dir;
  // The "data" folder does not exist yet, so the store has to create it.
  auto path = dir.path() / "data" / "store.json";
  Store store(path);
  // Taken before `set`, so the measured time includes the whole delay and the lower bounds below
  // hold however slow the machine is.
  const auto changed = std::chrono::steady_clock::now();
  store.set("device-id", "abc");
  // Nothing is written before 100 ms have passed since the change.
  if (std::filesystem::exists(path)) {
    // On a busy machine the file may already be there; that is fine only if the delay has really
    // passed.
    EXPECT_GE(std::chrono::steady_clock::now() - changed, 100ms);
  }
  ASSERT_TRUE(wait_for_file(path));
  EXPECT_GE(std::chrono::steady_clock::now() - changed, 100ms);
  EXPECT_EQ(nlohmann::json::parse(read_file(path)), nlohmann::json({{"device-id", "abc"}}));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(path.parent_path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(Store, ALinkedStoreStaysALinkAndItsTargetKeepsItsMode) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "real");
  std::filesystem::create_directories(dir.path() / "data");
  auto target = dir.path() / "real" / "store.json", link = dir.path() / "data" / "store.json";
  std::ofstream(target) << R"({"device-id":"old"})";
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // A relative link target is resolved from the folder of the link, here "data".
  std::filesystem::create_symlink("../real/store.json", link);
  {
    Store store(link);
    EXPECT_EQ(store.get_string("device-id"), "old");
    store.set("device-id", "new");
    ASSERT_TRUE(store.save().ok());
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), "../real/store.json");
  EXPECT_EQ(nlohmann::json::parse(read_file(target)), nlohmann::json({{"device-id", "new"}}));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The mask includes the set-id and sticky bits, so a change to those would show as well.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  for (const auto& folder : {dir.path() / "real", dir.path() / "data"}) {
    int entries = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1) << folder;  // no temporary file left in either folder
  }
}

TEST(Store, FlushesPendingChangesAtExit) {
  TempDir dir;
  auto path = dir.path() / "store.json";
  {
    shell::StoreRegistry registry(dir.path());
    auto store = registry.open("store.json");
    ASSERT_TRUE(store.ok());
    (*store)->set("last-release-notes", "1.6.0");
    registry.flush_all();
    // Checked while the registry still holds the store, so the final write of the destructor
    // cannot be what produced the file.
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  Store reopened(path);
  EXPECT_EQ(reopened.get_string("last-release-notes"), "1.6.0");
}

TEST(Store, ACorruptFileStartsEmptyAndStaysUntilAChange) {
  TempDir dir;
  auto path = dir.path() / "store.json";
  std::ofstream(path) << "{ not json";
  {
    Store store(path, 10ms);
    EXPECT_EQ(store.length(), 0u);
    // Five times the autosave delay: a saver that wrote without a change would have done so by
    // now.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(store.save().ok());
  }
  EXPECT_EQ(read_file(path), "{ not json");  // neither the timer nor the exit rewrote it
  {
    Store store(path, 10ms);
    // The block ends right after the change, so the destructor writes it if the timer has not done
    // so.
    store.set("k", 1);
  }
  EXPECT_EQ(nlohmann::json::parse(read_file(path)), nlohmann::json({{"k", 1}}));
}

TEST(Store, Operations) {
  TempDir dir;
  Store store(dir.path() / "s.json");
  store.set("a", "text");
  store.set("b", 2);
  EXPECT_EQ(store.get_string("a"), "text");
  EXPECT_EQ(store.get_string("b"), std::nullopt);  // only JSON texts count as strings
  EXPECT_EQ(store.get("b"), nlohmann::json(2));
  EXPECT_TRUE(store.has("b"));
  // The default object type of nlohmann::json is sorted by key, so the order does not depend on
  // that of the insertions.
  EXPECT_EQ(store.keys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(store.length(), 2u);
  EXPECT_TRUE(store.remove("a"));
  EXPECT_FALSE(store.remove("a"));
  ASSERT_TRUE(store.save().ok());
  // Set after the save and dropped at once by `reload`, well within the 100 ms autosave delay, so
  // the file still holds only "b".
  store.set("c", true);
  store.reload();  // back to what the file holds
  EXPECT_FALSE(store.has("c"));
  EXPECT_TRUE(store.has("b"));
  store.clear();
  EXPECT_EQ(store.length(), 0u);
}

TEST(StoreRegistry, OneInstancePerPath) {
  TempDir dir;
  shell::StoreRegistry registry(dir.path());
  auto first = registry.open("store.json");
  auto second = registry.open("./store.json");
  ASSERT_TRUE(first.ok() && second.ok());
  // Comparing addresses proves that both names share one instance, not merely equal contents.
  EXPECT_EQ(first.value().get(), second.value().get());
  // `find` must not open a store that nobody has asked for.
  EXPECT_EQ(registry.find("other.json"), nullptr);
}

TEST(StoreNames, OnlyPlainFileNames) {
  for (const char* good : {"store.json", "settings", ".hidden.json"}) EXPECT_TRUE(shell::is_plain_store_name(good)) << good;
  for (const char* bad : {"", ".", "..", "../store.json", "a/b.json", "/etc/passwd", "a\\b"})
    EXPECT_FALSE(shell::is_plain_store_name(bad)) << bad;
}

TEST(Store, ManyThreadsAtOnce) {
  TempDir dir;
  auto path = dir.path() / "store.json";
  {
    // With a delay of 1 ms the deadline can pass between two changes, so the saver competes with
    // the threads for the lock.
    Store store(path, 1ms);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&store, t] {
        for (int i = 0; i < 2000; ++i) {
          // Each thread writes its own key and reads its neighbour's, with thread 7 reading "k0",
          // so reads and writes of the same entry overlap.
          store.set("k" + std::to_string(t), i);
          (void)store.get("k" + std::to_string((t + 1) % 8));
          (void)store.keys();
        }
      });
    }
    // The threads hold a reference to the store, so they have to end before it is destroyed.
    for (auto& thread : threads) thread.join();
  }
  auto written = nlohmann::json::parse(read_file(path));
  // Each key has one writer counting from 0 to 1999, so the last value is certain despite the
  // interleaving.
  for (int t = 0; t < 8; ++t) EXPECT_EQ(written["k" + std::to_string(t)], 1999);
}

}  // namespace
