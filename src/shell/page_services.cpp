/*
 * Answers the calls that pages make to the shell. The access table's verdict on caller and command
 * name either refuses the call, hands it to the program's own handler, or leads to service(),
 * which picks a service by name. Dialogs and HTTP take the responder with them, since their
 * results can come later; the other services return an Answer that service() sends. Stores and
 * requests opened by a page are kept per window label under mutex_, and the page names them by
 * number. A page must therefore load a store or create a request before any call that carries its
 * number.
 */
#include "shell/page_services.h"

#include <glib.h>

#include <cstring>

#include "context/scopes.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/files.h"
#include "shell/http_fetch.h"
#include "shell/path_text.h"
#include "shell/store.h"
#include "shell/tasks.h"

namespace shell {
namespace {

using json = nlohmann::json;

// The test for the key comes before the look-up because operator[] on a const json object has
// undefined behaviour when the key is absent.
Result<std::string> text_arg(const json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string())
    return error(std::string("missing or invalid argument `") + key + "`");
  return args[key].get<std::string>();
}

std::string not_supported(const std::string& service, const std::string& op) {
  return "Command plugin:" + service + "|" + op + " not supported";
}

// The encoded text is allocated by GLib, so it is copied into the string and then released with
// g_free.
std::string base64(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(encoded);
  g_free(encoded);
  return out;
}

// File contents from a page: a base64 text or an array of byte values.
Result<std::string> bytes_arg(const json& args, const char* key) {
  if (!args.is_object() || !args.contains(key)) return error(std::string("missing argument `") + key + "`");
  const auto& value = args[key];
  if (value.is_string()) {
    gsize length = 0;
    // The decoded bytes may contain zeros, so the string is built from the returned length and not
    // from a terminator.
    guchar* decoded = g_base64_decode(value.get_ref<const std::string&>().c_str(), &length);
    std::string out(reinterpret_cast<const char*>(decoded), length);
    g_free(decoded);
    return out;
  }
  if (value.is_array()) {
    std::string out;
    out.reserve(value.size());
    for (auto& byte : value) {
      // One bad element rejects the whole array: 0 to 255 pass, while -1, 256 and 1.5 do not. The
      // range test must precede the cast to char, which would otherwise quietly keep only the low
      // bits.
      if (!byte.is_number_integer() || byte.get<long long>() < 0 || byte.get<long long>() > 255)
        return error("invalid byte in `data`");
      out.push_back(static_cast<char>(byte.get<long long>()));
    }
    return out;
  }
  return error(std::string("invalid argument `") + key + "`");
}

// Written beside the target and renamed into place, so a failed write leaves the old file.
Result<void> write_atomically(const std::filesystem::path& path, const std::string& bytes) {
  // replace_file returns a value on failure and nothing on success, the reverse of Result, so a
  // true condition here is the error path.
  if (auto failed = replace_file(path, bytes))
    return error("failed to write " + path_to_text(path) + ": " + std::strerror(failed->code));
  return {};
}

// Reads leniently: parts of the wrong type are left out instead of failing the call. For example,
// {"name":"Images","extensions":["png",7]} gives the filter Images with the single extension png.
std::vector<FileFilter> filters_arg(const json& args) {
  std::vector<FileFilter> out;
  if (!args.contains("filters") || !args["filters"].is_array()) return out;
  for (auto& filter : args["filters"]) {
    FileFilter f;
    if (filter.contains("name") && filter["name"].is_string()) f.name = filter["name"];
    if (filter.contains("extensions") && filter["extensions"].is_array())
      for (auto& ext : filter["extensions"])
        if (ext.is_string()) f.extensions.push_back(ext);
    out.push_back(std::move(f));
  }
  return out;
}

// A value of another type counts as absent, so callers can't tell a missing key from a number or
// null under it.
std::optional<std::string> optional_text(const json& args, const char* key) {
  if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
  return std::nullopt;
}

// Only a JSON true counts; 1, "true" and a missing key all give false.
bool flag(const json& args, const char* key) {
  return args.is_object() && args.contains(key) && args[key].is_boolean() && args[key].get<bool>();
}

}  // namespace

PageServices::PageServices(App& app) : app_(app) {}

PageServices::~PageServices() {
  std::lock_guard lock(mutex_);
  // Requests are cancelled explicitly because dropping the table's pointer need not end them: a
  // body read that is still running holds its own shared pointer.
  for (auto& [label, table] : resources_)
    for (auto& [rid, resource] : table)
      if (auto* request = std::get_if<std::shared_ptr<FetchRequest>>(&resource)) (*request)->cancel();
}

bool PageServices::is_native_event(const std::string& name) const {
  // rfind with position 0 matches only at the start, so "window:x" is native and "my-window:x" is
  // not, unless it is among the application's reserved events.
  if (name.rfind("window:", 0) == 0) return true;
  for (const auto& reserved : app_.reserved_events())
    if (name == reserved) return true;
  return false;
}

void PageServices::handle(const std::string& label, bool from_app_page, std::string name, json args,
                          Responder responder) {
  const auto& judge = *app_.context().judge;
  // A frame or document that is not our own page in the top frame is judged as remote,
  // which the table refuses for every call, the program's own commands included.
  context::Caller caller = from_app_page ? context::Caller::local(label) : context::Caller::remote(label, "");
  context::Verdict verdict = judge.judge(caller, name);
  switch (verdict.kind()) {
    case context::Verdict::Kind::Refused:
      responder(error(verdict.error()));
      return;
    case context::Verdict::Kind::ServiceCall:
      service(verdict, label, args, std::move(responder));
      return;
    case context::Verdict::Kind::OwnCommand: {
      Call call(&app_, name, std::move(args), label, std::move(responder));
      const auto& handler = app_.command_handler();
      if (handler && handler(std::move(call))) return;
      call.reject("Command " + name + " not found");
      return;
    }
  }
}

void PageServices::service(const context::Verdict& verdict, const std::string& label, const json& args,
                           Responder responder) {
  const std::string& svc = verdict.service();
  const std::string& op = verdict.operation();
  // These two return at once because they own the responder from here on; falling through would
  // use it after the move and answer the call twice.
  if (svc == "dialog") return dialog_service(op, args, std::move(responder));
  if (svc == "http") return http_service(verdict, label, op, args, std::move(responder));
  // Starts as the error for an unknown service, so a name that matches no branch below needs no
  // case of its own.
  Answer answer = error(not_supported(svc, op));
  if (svc == "app") answer = app_service(op);
  else if (svc == "event") answer = event_service(label, op, args);
  else if (svc == "window") answer = window_service(label, op, args);
  else if (svc == "store") answer = store_service(label, op, args);
  else if (svc == "resources" && op == "close") {
    // A missing or malformed rid becomes 0. Ids are counted up from 1, so 0 finds nothing and the
    // close still answers null, as it does for an id that is already gone.
    auto rid = args.is_object() && args.contains("rid") && args["rid"].is_number_unsigned() ? args["rid"].get<std::uint64_t>() : 0;
    drop_resource(label, rid);
    answer = json(nullptr);
  } else if (svc == "fs") answer = fs_service(op, args);
  else if (svc == "opener" || svc == "shell") answer = opener_service(verdict, op, args);
  else if (svc == "webview" && op == "print") {
    app_.backend().print(label);
    answer = json(nullptr);
  } else if (svc == "webview" && op == "internal_toggle_devtools") {
    app_.backend().toggle_devtools(label);
    answer = json(nullptr);
  }
  // A discarded json value is how a service says that it doesn't know the operation; it must not
  // reach the page. With service "app" and operation "foo" the page gets "Command plugin:app|foo
  // not supported".
  if (answer.ok() && answer.value().is_discarded()) answer = error(not_supported(svc, op));
  responder(std::move(answer));
}

PageServices::Answer PageServices::app_service(const std::string& op) {
  if (op == "version") return json(app_.context().packageInformation.version.to_string());
  if (op == "name") return json(app_.context().configuration.productName);
  if (op == "identifier") return json(app_.context().configuration.identifier);
  return json(json::value_t::discarded);
}

PageServices::Answer PageServices::event_service(const std::string& label, const std::string& op, const json& args) {
  // The event name is required before the operation is looked at. Success also proves that args is
  // an object, which args.value() further down relies on, since it throws for other types.
  auto event = text_arg(args, "event");
  if (!event) return error(event.error());
  if (op == "listen") {
    // Listener ids come from the same counter as resource ids, so a listener id passed by mistake
    // as a rid doesn't hit some other resource.
    std::uint64_t id = next_id_++;
    app_.with_record(label, [&](App::WindowRecord& r) { r.listeners[*event].insert(id); });
    return json(id);
  }
  if (op == "unlisten") {
    std::uint64_t id = args.contains("eventId") && args["eventId"].is_number_unsigned() ? args["eventId"].get<std::uint64_t>() : 0;
    app_.with_record(label, [&](App::WindowRecord& r) {
      auto found = r.listeners.find(*event);
      if (found == r.listeners.end()) return;
      found->second.erase(id);
      // An event's entry has to go with its last listener: emit tests only whether the entry
      // exists, so an empty set left behind would still count as listened to.
      if (found->second.empty()) r.listeners.erase(found);
    });
    return json(nullptr);
  }
  if (op == "emit" || op == "emit_to") {
    if (is_native_event(*event)) return error("the event " + *event + " is sent only by the shell");
    if (op == "emit_to") {
      auto target = optional_text(args, "target");
      // The target may be a plain text or an object with a label, so "main" and {"label":"main"}
      // mean the same. Either way it must name the calling window; a missing target is refused
      // too.
      if (!target && args.contains("target") && args["target"].is_object()) target = optional_text(args["target"], "label");
      if (!target || *target != label) return error("events may only be sent to the calling window");
    }
    bool listened = false;
    // The record is only read inside with_record; the delivery happens after it returns. An event
    // without listeners is dropped, and the page still gets null, not an error.
    app_.with_record(label, [&](App::WindowRecord& r) { listened = r.listeners.count(*event) > 0; });
    if (listened) app_.backend().deliver_event(label, *event, args.value("payload", json(nullptr)));
    return json(nullptr);
  }
  return json(json::value_t::discarded);
}

PageServices::Answer PageServices::window_service(const std::string& label, const std::string& op, const json& args) {
  // The label is optional and defaults to the caller. Naming another window is refused before any
  // operation is chosen.
  if (auto named = optional_text(args, "label"); named && *named != label)
    return error("window operations act only on the calling window");
  auto window = app_.window(label);
  if (!window) return error(kNoCallingWindow);
  if (op == "close") {
    auto done = window->request_close();
    if (!done) return error(done.error());
    return json(nullptr);
  }
  if (op == "destroy") {
    app_.finish_destroy(label);
    return json(nullptr);
  }
  if (op == "title") {
    auto title = window->title();
    if (!title) return error(title.error());
    return json(*title);
  }
  return json(json::value_t::discarded);
}

PageServices::Answer PageServices::store_service(const std::string& label, const std::string& op, const json& args) {
  if (op == "load" || op == "get_store") {
    auto name = text_arg(args, "path");
    if (!name) return error(name.error());
    // Checked before both the look-up and the opening, so a name that is not a plain file name
    // never reaches the store collection.
    if (!is_plain_store_name(*name)) return error("store names are plain file names: " + *name);
    std::shared_ptr<Store> store;
    if (op == "get_store") {
      // get_store only finds a store that is already there and answers null otherwise, while load
      // opens it and reports a failure as an error.
      store = app_.stores().find(*name);
      if (!store) return json(nullptr);
    } else {
      auto opened = app_.stores().open(*name);
      if (!opened) return error(opened.error());
      store = *opened;
    }
    // Each successful load or get_store adds a new id, even for a name this window has used
    // before, and each id is closed separately.
    return json(add_resource(label, store));
  }
  // From here on every operation needs the rid of an earlier load or get_store. The local copy of
  // the resource shares ownership, so the reference taken below stays valid even if the table
  // entry is dropped meanwhile.
  auto found = resource(label, args);
  if (!found) return error(found.error());
  auto* held = std::get_if<std::shared_ptr<Store>>(&found.value());
  if (!held) return error("the resource is not a store");
  Store& store = **held;
  auto key = [&]() { return text_arg(args, "key"); };
  if (op == "get") {
    auto k = key();
    if (!k) return error(k.error());
    auto value = store.get(*k);
    // The answer is a pair of value and presence, which tells a stored null, [null,true], from a
    // missing key, [null,false].
    return json::array({value.value_or(json(nullptr)), value.has_value()});
  }
  if (op == "set") {
    auto k = key();
    if (!k) return error(k.error());
    store.set(*k, args.value("value", json(nullptr)));
    return json(nullptr);
  }
  if (op == "delete" || op == "has") {
    auto k = key();
    if (!k) return error(k.error());
    return json(op == "delete" ? store.remove(*k) : store.has(*k));
  }
  if (op == "keys") return json(store.keys());
  if (op == "values") return json(store.values());
  if (op == "entries") {
    json out = json::array();
    for (auto& [k, v] : store.entries()) out.push_back(json::array({k, v}));
    return out;
  }
  if (op == "length") return json(store.length());
  if (op == "clear") { store.clear(); return json(nullptr); }
  if (op == "reset") { store.reset(); return json(nullptr); }
  if (op == "reload") { store.reload(); return json(nullptr); }
  if (op == "save") {
    auto saved = store.save();
    if (!saved) return error(saved.error());
    return json(nullptr);
  }
  return json(json::value_t::discarded);
}

void PageServices::dialog_service(const std::string& op, const json& args, Responder responder) {
  if (op == "open") {
    OpenDialogOptions options;
    options.multiple = flag(args, "multiple");
    options.directory = flag(args, "directory");
    options.filters = filters_arg(args);
    options.title = optional_text(args, "title");
    if (auto path = optional_text(args, "defaultPath")) options.default_path = path_from_text(*path);
    // Copied out because the callback runs with its own captures and can't reach options, which is
    // moved into the dialog call.
    const bool multiple = options.multiple;
    app_.open_dialog(std::move(options), [responder, multiple](std::optional<std::vector<std::filesystem::path>> picked) {
      // A cancelled dialog and an empty choice both answer null. Otherwise the shape follows the
      // request and not the number of picks: with multiple set, one chosen file still comes back
      // as an array of one.
      if (!picked || picked->empty()) return responder(json(nullptr));
      if (!multiple) return responder(json(path_to_text((*picked)[0])));
      json out = json::array();
      for (auto& path : *picked) out.push_back(path_to_text(path));
      responder(std::move(out));
    });
    return;
  }
  if (op == "save") {
    SaveDialogOptions options;
    options.filters = filters_arg(args);
    options.title = optional_text(args, "title");
    if (auto path = optional_text(args, "defaultPath")) options.default_path = path_from_text(*path);
    app_.save_dialog(std::move(options), [responder](std::optional<std::filesystem::path> chosen) {
      responder(chosen ? json(path_to_text(*chosen)) : json(nullptr));
    });
    return;
  }
  if (op == "message" || op == "confirm" || op == "ask") {
    MessageOptions options;
    auto text = text_arg(args, "message");
    if (!text) return responder(error(text.error()));
    options.text = *text;
    options.title = optional_text(args, "title");
    auto kind = optional_text(args, "kind").value_or("info");
    // An unknown kind, like a missing one, falls back to info instead of failing the call.
    options.kind = kind == "error" ? MessageKind::error : kind == "warning" ? MessageKind::warning : MessageKind::info;
    Backend& backend = app_.backend();
    if (op == "message") {
      backend.dialogs().message(options, [responder] { responder(json(nullptr)); });
    } else {
      backend.dialogs().confirm(options, op == "ask", [responder](bool yes) { responder(json(yes)); });
    }
    return;
  }
  responder(error(not_supported("dialog", op)));
}

PageServices::Answer PageServices::fs_service(const std::string& op, const json& args) {
  // Unknown operations leave before the arguments are read, so they are reported as not supported
  // and not as a missing path.
  if (op != "write_file" && op != "exists") return json(json::value_t::discarded);
  auto path_text = text_arg(args, "path");
  if (!path_text) return error(path_text.error());
  const auto path = path_from_text(*path_text);
  // The scope applies to exists as well as to writing, so a page gets an error, not true or false,
  // for a path it may not use.
  if (auto refused = app_.file_scope().check(path)) return error(*refused);
  if (op == "exists") {
    // The overload with an error code doesn't throw; a path that can't be examined is reported as
    // not existing.
    std::error_code ignored;
    return json(std::filesystem::exists(path, ignored));
  }
  auto bytes = bytes_arg(args, "data");
  if (!bytes) return error(bytes.error());
  auto written = write_atomically(path, *bytes);
  if (!written) return error(written.error());
  return json(nullptr);
}

void PageServices::http_service(const context::Verdict& verdict, const std::string& label, const std::string& op,
                                const json& args, Responder responder) {
  if (op == "fetch") {
    // The request fields may sit under clientConfig or directly in args; when clientConfig is an
    // object, the fields beside it are ignored.
    const json& request = args.contains("clientConfig") && args["clientConfig"].is_object() ? args["clientConfig"] : args;
    auto url = text_arg(request, "url");
    if (!url) return responder(error(url.error()));
    // The address is checked before the request object is made, so a refused one gets no rid that
    // a later fetch_send could use.
    if (auto refused = context::UrlScope(verdict.commandScopes()).check(*url)) return responder(error(*refused));
    std::vector<std::pair<std::string, std::string>> headers;
    // Headers come as [name, value] pairs, which keep their order and may repeat a name, or as an
    // object. Entries that are not text are skipped silently.
    if (request.contains("headers") && request["headers"].is_array()) {
      for (auto& pair : request["headers"])
        if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
          headers.emplace_back(pair[0], pair[1]);
    } else if (request.contains("headers") && request["headers"].is_object()) {
      for (auto& [name, value] : request["headers"].items())
        if (value.is_string()) headers.emplace_back(name, value);
    }
    std::string body;
    // Absent and null data both leave the body empty; any other value must decode or the call
    // fails.
    if (request.contains("data") && !request["data"].is_null()) {
      auto decoded = bytes_arg(request, "data");
      if (!decoded) return responder(error(decoded.error()));
      body = *decoded;
    }
    auto fetch = std::make_shared<FetchRequest>(optional_text(request, "method").value_or("GET"), *url,
                                                std::move(headers), std::move(body));
    // Nothing is sent yet. The page gets the rid and starts the request with fetch_send.
    return responder(json(add_resource(label, fetch)));
  }
  auto found = resource(label, args);
  if (!found) return responder(error(found.error()));
  auto* held = std::get_if<std::shared_ptr<FetchRequest>>(&found.value());
  if (!held) return responder(error("the resource is not a request"));
  std::shared_ptr<FetchRequest> fetch = *held;
  // Read without a check because resource() has already required an unsigned rid; this line must
  // stay after that call.
  std::uint64_t rid = args["rid"].get<std::uint64_t>();
  if (op == "fetch_send") {
    fetch->send([responder, rid](Result<FetchRequest::Head> head) {
      if (!head) return responder(error(head.error()));
      json headers = json::array();
      for (auto& [name, value] : head->headers) headers.push_back(json::array({name, value}));
      // The same rid goes back with the head, and the page uses it to read the body.
      responder(json{{"status", head->status}, {"statusText", head->status_text}, {"url", head->url},
                     {"headers", headers}, {"rid", rid}});
    });
    return;
  }
  if (op == "fetch_read_body") {
    // The task captures the shared pointer, so the request outlives a drop of its table entry
    // while the read is in progress.
    spawn_task([fetch, responder] {
      auto piece = fetch->read_body();
      if (!piece) return responder(error(piece.error()));
      // An empty piece is the end of the body and is answered with done alone. The table entry
      // stays until it is closed, the body is cancelled or the window goes.
      if (!*piece) return responder(json{{"done", true}});
      // Body bytes need not be valid UTF-8, which a JSON string has to be, so each chunk travels
      // as base64.
      responder(json{{"done", false}, {"chunk", base64(**piece)}});
    });
    return;
  }
  if (op == "fetch_cancel") {
    fetch->cancel();
    return responder(json(nullptr));
  }
  if (op == "fetch_cancel_body") {
    fetch->cancel_body();
    // Unlike fetch_cancel, this also removes the entry, so later calls with the same rid fail as
    // invalid.
    drop_resource(label, rid);
    return responder(json(nullptr));
  }
  responder(error(not_supported("http", op)));
}

PageServices::Answer PageServices::opener_service(const context::Verdict& verdict, const std::string& op,
                                                  const json& args) {
  const bool open_url = verdict.service() == "opener" && op == "open_url";
  const bool shell_open = verdict.service() == "shell" && op == "open";
  if (!open_url && !shell_open) return json(json::value_t::discarded);
  // The two spellings differ in where the address is: opener's open_url reads "url", shell's open
  // reads "path".
  auto url = text_arg(args, open_url ? "url" : "path");
  if (!url) return error(url.error());
  // Shell's open has no scope of its own here; it is held to the opener's global scope, so both
  // spellings follow one set of rules.
  const auto& scope = shell_open ? app_.context().accessTable.globalScopes.at("opener") : verdict.globalScope();
  if (!context::OpenerScope(scope).allows(*url)) return error("Not allowed to open url " + *url);
  auto opened = app_.open_url(*url);
  if (!opened) return error(opened.error());
  return json(nullptr);
}

std::uint64_t PageServices::add_resource(const std::string& label, Resource resource) {
  // The counter is atomic and needs no lock; the mutex guards only the table, whose entry for a
  // window appears with its first resource.
  std::uint64_t rid = next_id_++;
  std::lock_guard lock(mutex_);
  resources_[label][rid] = std::move(resource);
  return rid;
}

Result<PageServices::Resource> PageServices::resource(const std::string& label, const json& args) {
  if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_unsigned())
    return error("missing or invalid argument `rid`");
  auto rid = args["rid"].get<std::uint64_t>();
  std::lock_guard lock(mutex_);
  // The look-up starts from the caller's label, so ids are private to a window: if "main" holds 3,
  // another window asking for 3 is told that resource id 3 is invalid.
  auto table = resources_.find(label);
  if (table != resources_.end()) {
    auto found = table->second.find(rid);
    // Returns a copy of the variant, which shares ownership, so the caller can go on using the
    // resource after the lock is released.
    if (found != table->second.end()) return found->second;
  }
  return error("resource id " + std::to_string(rid) + " is invalid");
}

void PageServices::drop_resource(const std::string& label, std::uint64_t rid) {
  std::lock_guard lock(mutex_);
  auto table = resources_.find(label);
  if (table == resources_.end()) return;
  auto found = table->second.find(rid);
  if (found == table->second.end()) return;
  // A request is cancelled before its entry goes, because a running read may still own it; for a
  // store only this table's share is given up.
  if (auto* request = std::get_if<std::shared_ptr<FetchRequest>>(&found->second)) (*request)->cancel();
  table->second.erase(found);
}

void PageServices::forget_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto table = resources_.find(label);
  if (table == resources_.end()) return;
  for (auto& [rid, resource] : table->second)
    if (auto* request = std::get_if<std::shared_ptr<FetchRequest>>(&resource)) (*request)->cancel();
  // Erased only after the loop, which walks the very table this removes. A window that never
  // opened a resource has returned above.
  resources_.erase(table);
}

}  // namespace shell
