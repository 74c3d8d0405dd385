#include "context/permission_catalogue.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace context {
namespace {

using Names = std::initializer_list<const char*>;

// Every operation of every service, which gets an "allow-"/"deny-" pair each.
// "shell_version" is the operation that reports our shell's own version.
struct ServiceOperations {
  const char* service;
  Names operations;
};

const ServiceOperations kOperations[] = {
    {"core:app", {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
                  "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
                  "set_app_theme", "set_dock_visibility", "shell_version", "version"}},
    {"core:event", {"emit", "emit_to", "listen", "unlisten"}},
    {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"core:menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                   "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                   "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                   "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"core:path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                   "resolve_directory"}},
    {"core:resources", {"close"}},
    {"core:tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                   "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                   "set_visible"}},
    {"core:webview", {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
                      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
                      "set_webview_background_color", "set_webview_focus", "set_webview_position",
                      "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
                      "webview_position", "webview_show", "webview_size"}},
    {"core:window",
     {"available_monitors", "center", "close", "create", "current_monitor", "cursor_position", "destroy",
      "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
      "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable",
      "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize",
      "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "request_user_attention",
      "scale_factor", "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
      "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
      "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
      "set_focus", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
      "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
      "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
      "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
      "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging", "theme", "title",
      "toggle_maximize", "unmaximize", "unminimize"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"fs", {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir",
            "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove",
            "rename", "seek", "size", "stat", "truncate", "unwatch", "watch", "write", "write_file",
            "write_text_file"}},
    {"http", {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"}},
    {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
    {"shell", {"execute", "kill", "open", "spawn", "stdin_write"}},
    {"store", {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload",
               "reset", "save", "set", "values"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
};

// The default set of each service, members in order.
struct DefaultSet {
  const char* service;
  Names members;
};

const DefaultSet kDefaults[] = {
    {"core", {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
              "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
              "core:tray:default"}},
    {"core:app", {"allow-version", "allow-name", "allow-shell-version", "allow-identifier", "allow-bundle-type",
                  "allow-register-listener", "allow-remove-listener"}},
    {"core:event", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
    {"core:image", {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
    {"core:menu", {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
                   "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
                   "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled",
                   "allow-set-enabled", "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp",
                   "allow-set-as-help-menu-for-nsapp", "allow-is-checked", "allow-set-checked",
                   "allow-set-icon"}},
    {"core:path", {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
                   "allow-extname", "allow-basename", "allow-is-absolute"}},
    {"core:resources", {"allow-close"}},
    {"core:tray", {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
                   "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
                   "allow-set-icon-as-template", "allow-set-show-menu-on-left-click"}},
    {"core:webview", {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                      "allow-internal-toggle-devtools"}},
    {"core:window",
     {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
      "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
      "allow-is-focused", "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable",
      "allow-is-minimizable", "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title",
      "allow-current-monitor", "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
      "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-internal-toggle-maximize"}},
    {"dialog", {"allow-ask", "allow-confirm", "allow-message", "allow-save", "allow-open"}},
    {"fs", {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}},
    {"http", {"allow-fetch", "allow-fetch-cancel", "allow-fetch-send", "allow-fetch-read-body",
              "allow-fetch-cancel-body"}},
    {"opener", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
    {"shell", {"allow-open"}},
    {"store", {"allow-load", "allow-get-store", "allow-set", "allow-get", "allow-has", "allow-delete",
               "allow-clear", "allow-reset", "allow-keys", "allow-values", "allow-entries", "allow-length",
               "allow-reload", "allow-save"}},
    {"updater", {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
};

// The file-access permissions that allow a list of operations. The two app-specific
// ones end in scope permission identifiers standing where operations stand: they are
// operation names here, and so grant no path.
struct Grouping {
  const char* id;
  Names operations;
};

const Grouping kFsGroupings[] = {
    {"read-all", {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
                  "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch", "unwatch"}},
    {"read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}},
    {"read-files", {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
                    "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"}},
    {"read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}},
    {"write-all", {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write",
                   "write_file", "write_text_file"}},
    {"write-files", {"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
                     "write_text_file"}},
    {"create-app-specific-dirs", {"mkdir", "scope-app-index"}},
    {"read-app-specific-dirs-recursive", {"read_dir", "read_file", "read_text_file", "read_text_file_lines",
                                          "read_text_file_lines_next", "exists", "scope-app-recursive"}},
    {"scope", {}},
};

const Names kFsDirectoryKeys = {"app", "appcache", "appconfig", "appdata", "applocaldata", "applog", "audio",
                                "cache", "config", "data", "desktop", "document", "download", "exe", "font",
                                "home", "localdata", "log", "picture", "public", "resource", "runtime", "temp",
                                "template", "video"};

std::vector<std::string> path_variables(const std::string& key) {
  if (key == "app") return {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"};
  std::string upper = key;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return {"$" + upper};
}

PermissionEntry entry(std::string id, std::vector<std::string> allowed = {}, std::vector<std::string> denied = {}) {
  PermissionEntry e;
  e.permissionId = std::move(id);
  e.allowedOperations = std::move(allowed);
  e.deniedOperations = std::move(denied);
  return e;
}

void add(ServiceCatalogue& service, PermissionEntry e) {
  std::string id = e.permissionId;
  service.permissions.emplace(std::move(id), std::move(e));
}

void add_group(ServiceCatalogue& service, std::string id, std::vector<std::string> members) {
  service.groups.emplace(id, PermissionGroup{id, "", std::move(members)});
}

void add_fs_rows(ServiceCatalogue& fs) {
  fs.permissions.at("allow-write-file").allowedOperations = {"write_file", "open", "write"};
  fs.permissions.at("allow-read-text-file-lines").allowedOperations = {"read_text_file_lines",
                                                                       "read_text_file_lines_next"};
  add(fs, entry("deny-webview-data-linux"));
  add(fs, entry("deny-webview-data-windows"));
  for (const Grouping& grouping : kFsGroupings) {
    add(fs, entry(grouping.id, std::vector<std::string>(grouping.operations.begin(), grouping.operations.end())));
  }
  for (const char* raw : kFsDirectoryKeys) {
    const std::string key = raw;
    std::vector<ScopeValue> plain, index, recursive;
    for (const std::string& variable : path_variables(key)) {
      plain.push_back({{"path", variable}});
      plain.push_back({{"path", variable + "/*"}});
      index.push_back({{"path", variable}});
      recursive.push_back({{"path", variable}});
      recursive.push_back({{"path", variable + "/**"}});
    }
    const std::string scope = "scope-" + key;
    for (auto [id, values] : {std::pair{scope, plain}, {scope + "-index", index}, {scope + "-recursive", recursive}}) {
      PermissionEntry e = entry(id);
      e.scopeAllow = values;
      add(fs, std::move(e));
    }
    const std::string set = "allow-" + key;
    add_group(fs, set + "-read", {"read-all", scope});
    add_group(fs, set + "-read-recursive", {"read-all", scope + "-recursive"});
    add_group(fs, set + "-write", {"write-all", scope});
    add_group(fs, set + "-write-recursive", {"write-all", scope + "-recursive"});
    add_group(fs, set + "-meta", {"read-meta", scope + "-index"});
    add_group(fs, set + "-meta-recursive", {"read-meta", scope + "-recursive"});
  }
  add_group(fs, "deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"});
}

}  // namespace

std::string permission_name(const std::string& prefix, const std::string& operation) {
  std::string name = prefix + operation;
  std::replace(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), '_', '-');
  return name;
}

PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue catalogue;
  catalogue["core"];
  for (const ServiceOperations& service : kOperations) {
    ServiceCatalogue& entry_of = catalogue[service.service];
    for (const char* operation : service.operations) {
      add(entry_of, entry(permission_name("allow-", operation), {operation}));
      add(entry_of, entry(permission_name("deny-", operation), {}, {operation}));
    }
  }
  PermissionEntry urls = entry("allow-default-urls");
  urls.scopeAllow = std::vector<ScopeValue>{
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  add(catalogue.at("opener"), std::move(urls));
  add_fs_rows(catalogue.at("fs"));
  for (const DefaultSet& set : kDefaults) {
    catalogue.at(set.service).defaultGroup =
        PermissionGroup{"default", "", std::vector<std::string>(set.members.begin(), set.members.end())};
  }
  return catalogue;
}

}  // namespace context
