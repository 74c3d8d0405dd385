// Usage records for the maker's telemetry service: one record per launch and per
// document action, built on the caller's thread and sent by a task of its own, so no
// caller waits for the network or hears of a failure. Nothing is retried or kept.
#pragma once
#include <optional>
#include <string>

#include "shell/app.h"

namespace app {

// The record's fields as they go into the request.
struct TelemetryRecord {
  std::string type;
  std::optional<std::string> window_id;
  std::string device_id;
  std::optional<std::string> user_id;
  std::string time;     // also the send time
  std::string user_agent;  // "Quorvalent Desktop " and the package version
};

// The request body: compact JSON, every object's members in byte order of their keys.
std::string telemetry_body(const TelemetryRecord& record);
// The Cookie the service knows the device by; the instant after the "|" never changes.
std::string telemetry_cookie(const std::string& device_id);

// Sends one record of `type` ("desktop:launch", "desktop:file:new", …) for the window
// `label` (none: `window_id` null). Reads "device-id" and "last-authenticated-as" from
// the store afresh each time; without a device id nothing is sent. The origin it goes
// to and the time it carries are the environment's.
void telemetry(shell::App& app, const std::string& type, std::optional<std::string> label = std::nullopt);

}  // namespace app
