#include "lib/telemetry.h"

#include <nlohmann/json.hpp>

#include <string_view>

#include "lib/environment.h"
#include "lib/text.h"
#include "settings.h"
#include "shell/http.h"
#include "shell/output.h"
#include "shell/tasks.h"

namespace app {
namespace {

using json = nlohmann::json;

void send(const std::string& type, const shell::http::Request& post) {
  auto outcome = shell::http::request(post);
  if (outcome.completed() && outcome.status != 0)
    return shell::out_line("telemetry: " + type + " " + std::to_string(outcome.status));
  shell::err_line("telemetry: request failed: " + outcome.failure);
}

}  // namespace

std::string telemetry_body(const TelemetryRecord& record) {
  auto text_or_null = [](const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); };
  // nlohmann's object keeps its members in a std::map: byte order of the keys, whatever
  // order they are set in.
  json event = {
      {"data", {{"window_id", text_or_null(record.window_id)}}},
      {"device_id", record.device_id},
      {"event_version", 1},
      {"location", ""},
      {"release", nullptr},
      {"tags", json::object()},
      {"time", record.time},
      {"type", record.type},
      {"user_agent", record.user_agent},
      {"user_id", text_or_null(record.user_id)},
  };
  json body = {{"events", json::array({event})}, {"send_time", record.time}};
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string telemetry_cookie(const std::string& device_id) { return "D=" + device_id + "|1830297600000"; }

void telemetry(shell::App& app, const std::string& type, std::optional<std::string> label) {
  auto store = app.stores().open("store.json");
  if (!store) return shell::err_line("telemetry: failed to get store: " + store.error());
  auto device_id = (*store)->get_string("device-id");
  if (!device_id) return shell::err_line("telemetry: missing device-id");
  TelemetryRecord record;
  record.type = type;
  record.window_id = std::move(label);
  record.device_id = *device_id;
  record.user_id = (*store)->get_string("last-authenticated-as");
  const auto& services = environment(app).services;
  record.time = rfc3339_utc(services.now());
  record.user_agent = "Quorvalent Desktop " + app.context().packageInformation.version.to_string();

  const std::string cookie = telemetry_cookie(record.device_id);
  if (!shell::http::is_sendable_header_value(cookie))
    return shell::err_line("telemetry: request failed: the device id cannot be sent in a header (line break or NUL)");
  shell::http::Request post;
  post.method = "POST";
  post.url = services.telemetry_origin + "/beacon-events";
  // The set order is the order on the wire; an empty "Expect:" keeps the client from
  // adding its own header to a larger body.
  post.headers = {"Accept: */*", "Content-Type: text/plain", "Cookie: " + cookie, "User-Agent: " + record.user_agent,
                  "Expect:"};
  post.body = telemetry_body(record);
  // A task of its own, on a thread of its own: a service that never answers holds only
  // this record's thread, never a worker that a save or another record waits for.
  shell::spawn_task([type, post = std::move(post)] { send(type, post); });
}

}  // namespace app
