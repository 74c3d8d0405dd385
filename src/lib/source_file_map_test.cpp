#include "lib/source_file_map.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using app::get_source_file;
using app::set_source_file;
using app::unset_source_file;

TEST(SourceFileMap, Semantics) {
  // A label never recorded has no file.
  EXPECT_EQ(get_source_file("editor-never"), std::nullopt);

  // A second path for the same label replaces the first.
  set_source_file("editor-a", "/notes/one.html");
  set_source_file("editor-a", "/notes/two.html");
  EXPECT_EQ(get_source_file("editor-a"), std::filesystem::path("/notes/two.html"));

  // Two windows on one file; removing one leaves the other.
  set_source_file("editor-b", "/notes/two.html");
  unset_source_file("editor-a");
  EXPECT_EQ(get_source_file("editor-a"), std::nullopt);
  EXPECT_EQ(get_source_file("editor-b"), std::filesystem::path("/notes/two.html"));

  // Removing a label without an entry changes nothing.
  unset_source_file("editor-a");
  unset_source_file("editor-b");
  EXPECT_EQ(get_source_file("editor-b"), std::nullopt);
}

TEST(SourceFileMap, ACopyOutlivesItsEntry) {
  set_source_file("editor-copy", "/notes/kept.html");
  auto path = get_source_file("editor-copy");
  unset_source_file("editor-copy");
  set_source_file("editor-copy", "/notes/other.html");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, std::filesystem::path("/notes/kept.html"));
  unset_source_file("editor-copy");
}

TEST(SourceFileMap, PathsAreKeptAsBytes) {
  // Linux file names need not be UTF-8; the bytes come back unchanged.
  const std::string name = std::string("/notes/caf\xe9 \xff.html");
  set_source_file("editor-bytes", std::filesystem::path(name));
  EXPECT_EQ(get_source_file("editor-bytes")->native(), name);
  unset_source_file("editor-bytes");
}

TEST(SourceFileMap, ManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      const std::string own = "editor-stress-" + std::to_string(t);
      for (int i = 0; i < 10000; ++i) {
        switch (i % 3) {
          case 0: set_source_file(own, "/n/" + std::to_string(i)); break;
          case 1: {
            auto path = get_source_file(own);
            // Only this thread writes this label: what it reads is what it last wrote.
            ASSERT_EQ(path, std::filesystem::path("/n/" + std::to_string(i - 1)));
            break;
          }
          default: unset_source_file(own); break;
        }
        (void)get_source_file("editor-stress-" + std::to_string((t + 1) % 8));
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
