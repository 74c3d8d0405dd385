// The script our pages' top frame runs in the shell's own script world: the end of the
// command bridge that the page's scripts talk to through DOM events, and the rule that
// sends outside links to the default browser.
#pragma once
#include <string>

namespace shell::gtk {

// The script world the bridge lives in; the page's own scripts cannot see into it.
inline constexpr const char* kBridgeWorld = "quorvalent-shell";
// The name of the script-message handler, registered in that world only.
inline constexpr const char* kBridgeHandler = "shell";

// DOM event names shared with the page-side transport (frontend/shared/shell/webkit-transport.ts).
inline constexpr const char* kCallEvent = "quorvalent-shell:call";
inline constexpr const char* kAnswerEvent = "quorvalent-shell:answer";
inline constexpr const char* kPageEvent = "quorvalent-shell:event";
inline constexpr const char* kCloseAnswerEvent = "quorvalent-shell:close-answer";

// The bridge script for one web view: `token` is the view's secret, sent with every
// call; `label` is told to the page so it can name its own window.
std::string bridge_script(const std::string& token, const std::string& label, bool link_opening);

}  // namespace shell::gtk
