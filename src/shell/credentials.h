// The system's credential store for the account key and the provider key. Values never
// appear in a log line or an error text.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/result.h"

namespace shell {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Errors count as absent.
  virtual std::optional<std::string> get(const std::string& name) = 0;
  virtual Result<void> set(const std::string& name, const std::string& value) = 0;
  // Removing an entry that does not exist succeeds.
  virtual Result<void> remove(const std::string& name) = 0;
};

// The reason a write or a delete fails with when the session has no Secret Service.
inline constexpr const char* kNoCredentialStore =
    "no credential store is available (install gnome-keyring or another Secret Service provider)";

// The Secret Service (libsecret), under a schema named after the application identifier,
// with the attributes "service" (the identifier) and "account" (the entry's name).
std::unique_ptr<CredentialStore> make_secret_credential_store(const std::string& application_identifier);

// For unit tests only: the program itself never keeps secrets in memory or plain files.
class MemoryCredentialStore : public CredentialStore {
 public:
  std::optional<std::string> get(const std::string& name) override;
  Result<void> set(const std::string& name, const std::string& value) override;
  Result<void> remove(const std::string& name) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> entries_;
};

}  // namespace shell
