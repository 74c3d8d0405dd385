// The shell's own services for pages ("plugin:…" calls): every call is judged by the
// context's access table first, then the service applies its scope. Calls that are not
// shell services go to the program's command handler.
#pragma once
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "context/judge.h"
#include "shell/call.h"

namespace shell {

class App;
class Store;
class FetchRequest;

class PageServices {
 public:
  explicit PageServices(App& app);
  ~PageServices();

  // On the main thread, for every page call.
  void handle(const std::string& label, bool from_app_page, std::string name, nlohmann::json args,
              Responder responder);
  // A window went: its resources (open stores, requests) go with it.
  void forget_window(const std::string& label);

  // Names of events only the shell sends to pages.
  bool is_native_event(const std::string& name) const;

 private:
  using Resource = std::variant<std::shared_ptr<Store>, std::shared_ptr<FetchRequest>>;
  using Answer = Result<nlohmann::json>;

  void service(const context::Verdict& verdict, const std::string& label, const nlohmann::json& args,
               Responder responder);
  Answer app_service(const std::string& op);
  Answer event_service(const std::string& label, const std::string& op, const nlohmann::json& args);
  Answer window_service(const std::string& label, const std::string& op, const nlohmann::json& args);
  Answer store_service(const std::string& label, const std::string& op, const nlohmann::json& args);
  void dialog_service(const std::string& op, const nlohmann::json& args, Responder responder);
  Answer fs_service(const std::string& op, const nlohmann::json& args);
  void http_service(const context::Verdict& verdict, const std::string& label, const std::string& op,
                    const nlohmann::json& args, Responder responder);
  Answer opener_service(const context::Verdict& verdict, const std::string& op, const nlohmann::json& args);

  std::uint64_t add_resource(const std::string& label, Resource resource);
  Result<Resource> resource(const std::string& label, const nlohmann::json& args);
  void drop_resource(const std::string& label, std::uint64_t rid);

  App& app_;
  std::mutex mutex_;
  std::map<std::string, std::map<std::uint64_t, Resource>> resources_;  // per window label
  std::atomic<std::uint64_t> next_id_{1};
};

}  // namespace shell
