#include "lib/telemetry.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string_view>

#include "lib/environment.h"
#include "lib/http_client.h"
#include "lib/time_text.h"
#include "settings.h"
#include "shell/output.h"
#include "shell/tasks.h"

namespace app {
namespace {

using json = nlohmann::json;

struct Request {
  std::string type, url, cookie, user_agent, body;
};

size_t ignore_body(char*, size_t size, size_t count, void*) { return size * count; }

void send(const Request& request) {
  ensure_curl_ready();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return shell::err_line("telemetry: request failed: the HTTP client could not be made");
  // The set order is the order on the wire; an empty "Expect:" keeps libcurl from adding
  // its own header to a larger body.
  const std::string headers_in_order[] = {"Accept: */*", "Content-Type: text/plain", "Cookie: " + request.cookie,
                                          "User-Agent: " + request.user_agent, "Expect:"};
  curl_slist* headers = nullptr;
  for (auto& header : headers_in_order) headers = curl_slist_append(headers, header.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, &curl_slist_free_all);
  char failure[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &ignore_body);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, failure);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  CURLcode code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_OK && status != 0) return shell::out_line("telemetry: " + request.type + " " + std::to_string(status));
  std::string why = failure[0] ? failure : curl_easy_strerror(code);
  shell::err_line("telemetry: request failed: " + why);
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

  Request request;
  request.type = type;
  request.url = services.telemetry_origin + "/beacon-events";
  request.cookie = telemetry_cookie(record.device_id);
  request.user_agent = record.user_agent;
  request.body = telemetry_body(record);
  if (!is_sendable_header_value(request.cookie))
    return shell::err_line("telemetry: request failed: the device id cannot be sent in a header (line break or NUL)");
  // A task of its own, on a thread of its own: a service that never answers holds only
  // this record's thread, never a worker that a save or another record waits for.
  shell::spawn_task([request = std::move(request)] { send(request); });
}

}  // namespace app
