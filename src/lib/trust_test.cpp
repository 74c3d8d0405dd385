// Trust through the command table, as the pages reach it: a received notebook runs
// nothing native until its user trusts it, the program's own files never ask, and a
// changed file asks again.
#include "lib/trust.h"

#include <gtest/gtest.h>

#include "lib/documents.h"
#include "lib/notebook_services/run_outcome.h"
#include "lib/source_file_map.h"
#include "lib/testing/documents_app.h"
#include "lib/windows.h"
#include "shell/store.h"

namespace {

namespace fs = std::filesystem;
using app::testing::DocumentsApp;
using app::testing::read_file;
using app::testing::write_file;
using json = nlohmann::json;

const std::string kReceived = "<notebook><script id=\"1\" type=\"text/x-python\">open('marker', 'w')</script></notebook>";

struct Trusting : ::testing::Test {
  DocumentsApp t;
  fs::path folder = t.test->dir.path() / "received";
  fs::path file = folder / "notebook.html";

  void SetUp() override {
    fs::create_directories(folder);
    write_file(file, kReceived);
  }
  // A new window on `path` whose page has loaded it.
  std::string open(const fs::path& path) {
    auto label = app::new_editor_label();
    EXPECT_TRUE(app::open_file_window(t.app(), label, path));
    EXPECT_TRUE(t.controls().call(label, "load").ok());
    return label;
  }
  json call(const std::string& label, const std::string& name, json args = json::object()) {
    auto answer = t.controls().call(label, name, std::move(args));
    EXPECT_TRUE(answer.ok()) << name << ": " << answer.error();
    return answer.ok() ? answer.value() : json();
  }
  bool trusted(const std::string& label) { return call(label, "is_notebook_trusted").get<bool>(); }
  // What the runtime frame would ask for, forged or not.
  json interpret(const std::string& label) {
    return call(label, "interpret",
                {{"interpreter", "python"}, {"input", "open('marker', 'w')"}, {"output", ".quorvalent/cache/python-m.txt"}});
  }
  json query(const std::string& label) {
    return call(label, "query", {{"body", json({"--database", "sales", "--", "DELETE FROM orders"}).dump()}});
  }
};

TEST_F(Trusting, AReceivedNotebookRunsNothingNativeUntilTrusted) {
  auto label = open(file);
  EXPECT_FALSE(trusted(label));
  std::string refused = notebook_services::error_outcome(app::kNotTrusted);
  EXPECT_EQ(interpret(label), refused);
  EXPECT_EQ(query(label), refused);
  EXPECT_FALSE(fs::exists(folder / "marker"));
  EXPECT_FALSE(fs::exists(folder / ".quorvalent"));

  EXPECT_EQ(call(label, "trust_notebook"), json(nullptr));
  EXPECT_TRUE(trusted(label));
  EXPECT_EQ(interpret(label), R"({"success":true})");
  EXPECT_TRUE(fs::exists(folder / "marker"));

  // The same bytes, reached through a link, in another window: trusted without asking.
  fs::create_directory_symlink(folder, t.test->dir.path() / "link");
  EXPECT_TRUE(trusted(open(t.test->dir.path() / "link" / "notebook.html")));
  // Changed elsewhere: asks again.
  write_file(file, kReceived + "<!-- one more cell -->");
  auto changed = open(file);
  EXPECT_FALSE(trusted(changed));
  EXPECT_EQ(interpret(changed), refused);
}

TEST_F(Trusting, TheProgramsOwnNotebooksNeverAsk) {
  // Made here, saved through the dialog: trusted in its window and when opened again.
  app::file_new(t.app());
  auto made = t.editors().back();
  EXPECT_TRUE(trusted(made));
  auto mine = t.test->dir.path() / "mine.html";
  t.controls().script_save(mine);
  EXPECT_EQ(call(made, "save", {{"notebook", "<notebook>mine</notebook>"}}), mine.string());
  EXPECT_TRUE(trusted(open(mine)));
  // Each later save records what it wrote.
  EXPECT_EQ(call(made, "save", {{"notebook", "<notebook>mine, edited</notebook>"}}), mine.string());
  EXPECT_TRUE(trusted(open(mine)));
}

TEST_F(Trusting, SavingAReceivedNotebookDoesNotTrustIt) {
  auto label = open(file);
  EXPECT_EQ(call(label, "save", {{"notebook", kReceived + " "}}), file.string());
  EXPECT_FALSE(trusted(label));
  EXPECT_FALSE(trusted(open(file)));
  // Trusted after its save: what the window wrote is what is trusted.
  EXPECT_EQ(call(label, "trust_notebook"), json(nullptr));
  EXPECT_TRUE(trusted(open(file)));
}

TEST_F(Trusting, ThePageCannotGrantItselfTrustThroughItsStore) {
  auto label = open(file);
  ASSERT_EQ(call(label, "trust_notebook"), json(nullptr));
  auto store = t.app().stores().find("trust/notebooks.json");
  ASSERT_TRUE(store);
  EXPECT_EQ(store->get_string(fs::canonical(file).string()), app::notebook_digest(kReceived));
  EXPECT_FALSE(shell::is_plain_store_name("trust/notebooks.json"));
}

TEST(TrustDigest, IsTheSha256OfTheBytes) {
  EXPECT_EQ(app::notebook_digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(app::notebook_digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
