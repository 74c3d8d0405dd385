/*
 * Keeps named secrets either in the Secret Service through libsecret or in a mutex-guarded map.
 * The libsecret store addresses an entry by the same two attributes in its lookup, store and clear
 * calls, so what one writes the others find. Its writes and deletes pass their GError through one
 * function that frees it and builds the error text, while a failed read looks like a missing
 * entry.
 */
#include "shell/credentials.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

namespace shell {
namespace {

class SecretCredentialStore : public CredentialStore {
 public:
  explicit SecretCredentialStore(const std::string& identifier) : identifier_(identifier) {
    // The attribute list is variadic and ends at the nullptr. With SECRET_SCHEMA_NONE the schema
    // name takes part in matching too, so entries stored under another identifier are not found.
    schema_ = secret_schema_new(identifier_.c_str(), SECRET_SCHEMA_NONE, "service", SECRET_SCHEMA_ATTRIBUTE_STRING,
                                "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  }
  ~SecretCredentialStore() override { secret_schema_unref(schema_); }

  std::optional<std::string> get(const std::string& name) override {
    GError* failure = nullptr;
    // The synchronous libsecret calls block the calling thread until the service replies, which
    // can include the user unlocking the keyring.
    gchar* value = secret_password_lookup_sync(schema_, nullptr, &failure, "service", identifier_.c_str(), "account",
                                               name.c_str(), nullptr);
    if (failure) {
      g_error_free(failure);
      return std::nullopt;
    }
    if (!value) return std::nullopt;
    std::string out(value);
    // The lookup hands over ownership of the string; this function wipes it before freeing, unlike
    // g_free.
    secret_password_free(value);
    return out;
  }

  Result<void> set(const std::string& name, const std::string& value) override {
    GError* failure = nullptr;
    const std::string label = identifier_ + " " + name;
    // The attributes identify the entry, so storing the same name again replaces its value; the
    // label is only what keyring tools display.
    secret_password_store_sync(schema_, SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &failure,
                               "service", identifier_.c_str(), "account", name.c_str(), nullptr);
    return outcome(failure, "unable to store the credential " + name);
  }

  Result<void> remove(const std::string& name) override {
    GError* failure = nullptr;
    // Clearing returns FALSE without setting an error when nothing matched, so the return value is
    // ignored and only the GError counts as failure.
    secret_password_clear_sync(schema_, nullptr, &failure, "service", identifier_.c_str(), "account", name.c_str(),
                               nullptr);
    return outcome(failure, "unable to delete the credential " + name);
  }

 private:
  // The error names the entry and the service's reason, never the value. A session with
  // no Secret Service at all gets a line that says what to install instead of the bus's
  // own wording, which means nothing to a user.
  static Result<void> outcome(GError* failure, const std::string& what) {
    // Takes ownership of `failure`; the message must be copied out before the free below.
    if (!failure) return {};
    std::string message = no_secret_service(failure) ? std::string(kNoCredentialStore) : what + ": " + failure->message;
    g_error_free(failure);
    return error(message);
  }

  static bool no_secret_service(const GError* failure) {
    // GError codes are only unique within their domain, so the domain is checked before the code.
    if (failure->domain == G_DBUS_ERROR)
      return failure->code == G_DBUS_ERROR_SERVICE_UNKNOWN || failure->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
             failure->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED || failure->code == G_DBUS_ERROR_SPAWN_FAILED ||
             failure->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED || failure->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND;
    // No session bus to ask: its socket is missing or refuses.
    return failure->domain == G_IO_ERROR && (failure->code == G_IO_ERROR_NOT_FOUND ||
                                             failure->code == G_IO_ERROR_CONNECTION_REFUSED);
  }

  std::string identifier_;
  SecretSchema* schema_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_credential_store(const std::string& application_identifier) {
  return std::make_unique<SecretCredentialStore>(application_identifier);
}

std::optional<std::string> MemoryCredentialStore::get(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(name);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

Result<void> MemoryCredentialStore::set(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  // Inserts a new name or overwrites the existing value.
  entries_[name] = value;
  return {};
}

Result<void> MemoryCredentialStore::remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  // Erasing an absent key does nothing, which gives the success the interface promises.
  entries_.erase(name);
  return {};
}

}  // namespace shell
