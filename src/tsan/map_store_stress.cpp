// Built with ThreadSanitizer: the process-wide state that many threads touch at once,
// the window-to-file map and the key-value store with its autosave thread.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lib/source_file_map.h"
#include "shell/store.h"

int main() {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 10000; ++i) {
        // Label and operation both follow i, and 12 is a multiple of 3, so a thread repeats one
        // operation per label: for editor-0, thread 0 sets, thread 1 (i = 11) unsets and thread 2
        // (i = 10) reads. Conflicts on a label therefore come from different threads.
        const std::string label = "editor-" + std::to_string((t + i) % 12);
        switch (i % 3) {
          case 0: app::set_source_file(label, "/notes/" + std::to_string(i) + ".html"); break;
          case 1: (void)app::get_source_file(label); break;
          default: app::unset_source_file(label); break;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Joined threads cannot be joined again, so they are dropped before the vector is reused.
  threads.clear();

  std::string dir_template = (std::filesystem::temp_directory_path() / "qv-tsan-XXXXXX").string();
  if (!mkdtemp(dir_template.data())) return 2;
  const std::filesystem::path dir(dir_template);
  {
    // Scoped so the registry is destroyed before its folder is removed.
    shell::StoreRegistry registry(dir);
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&registry, t] {
        auto store = registry.open("store.json").value();
        for (int i = 0; i < 2000; ++i) {
          store->set("k" + std::to_string(t), i);
          (void)store->get_string("k" + std::to_string((t + 1) % 8));
          (void)store->entries();
          // Four saves per thread, at i = 0, 500, 1000 and 1500, can overlap the other threads'
          // writes.
          if (i % 500 == 0) (void)store->save();
        }
      });
    }
    for (auto& thread : threads) thread.join();
    registry.flush_all();
  }
  std::filesystem::remove_all(dir);
  std::puts("stress run finished");
  return 0;
}
