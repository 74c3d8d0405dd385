// Keys go to the focused page first; a menu accelerator runs only for keys the page did
// not handle, and only in the window that has the focus.
#include "shell/gtk/testing/harness.h"

namespace shell::gtk::testing {
namespace {

const char* const kFirst = "editor-0f3a2b1c-0000-4000-8000-00000000000a";
const char* const kSecond = "editor-0f3a2b1c-0000-4000-8000-00000000000b";

// A page that undoes Ctrl+Z itself inside its text field, as a cell editor does.
constexpr const char* kPage =
    "<textarea id='field' style='position:absolute;left:0;top:0;width:300px;height:100px'></textarea>"
    "<div id='plain' style='position:absolute;left:0;top:150px;width:300px;height:100px'>plain</div>";
constexpr const char* kScript =
    "window.saves = 0; window.undone = 0;"
    "document.getElementById('field').addEventListener('keydown', (e) => {"
    "  if (e.ctrlKey && e.key === 'z') { e.preventDefault(); undone++; } });"
    "shell.listen('save', () => saves++);"
    "window.presses = [];"
    "document.addEventListener('keydown', (e) => presses.push(e.key), true);";

class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    serve_shell_module();
    ASSERT_TRUE(add_fixture_page("/test/keys.html", shell_page(kPage, kScript)).ok());
    harness.configure = [this](AppBuilder& builder) {
      builder.set_menu_builder([](App&) -> Result<std::unique_ptr<Menu>> {
        std::vector<NodePtr> items;
        items.push_back(*make_item("save", "Save", true, "CmdOrCtrl+S"));
        items.push_back(*make_item("undo-probe", "Undo Probe", true, "CmdOrCtrl+Z"));
        std::vector<NodePtr> roots;
        roots.push_back(*make_submenu("File", std::string(RESERVED_FILE), true, std::move(items)));
        return Menu::create(std::move(roots));
      });
      // As the editor windows' handler does: the pick goes to the focused window's page.
      builder.add_menu_handler([this](App& app, const std::string& id) {
        for (auto& window : app.windows()) {
          if (!window.is_focused()) continue;
          picks.emplace_back(window.label(), id);
          if (id == "save") (void)window.emit("save", nullptr);
        }
      });
    };
  }
  Harness harness;
  std::vector<std::pair<std::string, std::string>> picks;  // (focused window, id)
};

TEST_F(Keys, CtrlSReachesOnlyTheFocusedWindow) {
  harness.run([&] {
    harness.open(kFirst, "/test/keys.html");
    harness.open(kSecond, "/test/keys.html");
    harness.focus(kSecond);
    harness.click(kSecond, 150, 200);
    harness.press("ctrl+s");
    ASSERT_TRUE(spin_until([&] { return harness.eval(kSecond, "return saves;") == json(1); }));
    spin_for(std::chrono::milliseconds(300));
    EXPECT_EQ(harness.eval(kFirst, "return saves;"), json(0));
    EXPECT_EQ(picks, (std::vector<std::pair<std::string, std::string>>{{kSecond, "save"}}));

    harness.focus(kFirst);
    harness.click(kFirst, 150, 200);
    harness.press("ctrl+s");
    ASSERT_TRUE(spin_until([&] { return harness.eval(kFirst, "return saves;") == json(1); }));
    EXPECT_EQ(harness.eval(kSecond, "return saves;"), json(1));
  });
}

TEST_F(Keys, AKeyThePageHandlesPicksNoMenuItem) {
  harness.run([&] {
    harness.open(kFirst, "/test/keys.html");
    harness.focus(kFirst);
    harness.click(kFirst, 150, 50);  // into the text field
    harness.press("ctrl+z");
    ASSERT_TRUE(spin_until([&] { return harness.eval(kFirst, "return undone;") == json(1); }));
    spin_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(picks.empty()) << "the menu ran " << picks.front().second;
    // Typing in the field goes on as usual, several keys in a row included.
    harness.press("a b c");
    ASSERT_TRUE(spin_until([&] { return harness.eval(kFirst, "return document.getElementById('field').value;") == json("abc"); }));

    // Outside the field nobody handles Ctrl+Z, so the menu does.
    harness.click(kFirst, 150, 200);
    harness.press("ctrl+z");
    ASSERT_TRUE(spin_until([&] { return !picks.empty(); }));
    EXPECT_EQ(picks, (std::vector<std::pair<std::string, std::string>>{{kFirst, "undo-probe"}}));
    EXPECT_EQ(harness.eval(kFirst, "return undone;"), json(1));
  });
}

// A key the page leaves alone comes back to the window once, and then no more: a key
// typed outside any field, then a menu shortcut, reach the page once each and stop.
TEST_F(Keys, AShortcutAfterAnUnhandledKeyReachesThePageOnce) {
  harness.run([&] {
    harness.open(kFirst, "/test/keys.html");
    harness.focus(kFirst);
    harness.click(kFirst, 150, 200);  // outside the field: nobody handles plain keys
    harness.eval(kFirst, "presses.length = 0; return true;");
    harness.press("x");
    harness.press("ctrl+s");
    ASSERT_TRUE(spin_until([&] { return harness.eval(kFirst, "return saves;") == json(1); }));
    spin_for(std::chrono::milliseconds(1000));
    const json first = harness.eval(kFirst, "return presses.length;");
    spin_for(std::chrono::milliseconds(1000));
    const json presses = harness.eval(kFirst, "return presses;");
    ASSERT_EQ(json(presses.size()), first) << "the page kept getting keys: " << presses.dump().substr(0, 120) << "…";
    EXPECT_EQ(presses, json({"x", "Control", "s"}));
    EXPECT_EQ(picks, (std::vector<std::pair<std::string, std::string>>{{kFirst, "save"}}));
  });
}

}  // namespace
}  // namespace shell::gtk::testing
