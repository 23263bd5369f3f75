/*
 * Reads, stores and deletes passwords in the Secret Service through libsecret's synchronous
 * password calls, keyed by the attributes service and account under one shared schema. Each call
 * copies the string views into std::string to get NUL-terminated values, and an ErrorHolder frees
 * any GError on every path.
 */
#include "platform/linux/session/secret_keychain.h"

#include <libsecret/secret.h>

#include <memory>

namespace orvale {

namespace {

const SecretSchema* generic_schema() {
  // Built once, on first use; the remaining attribute slots stay zeroed, which ends libsecret's
  // attribute list.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.freedesktop.Secret.Generic";
    // Items stored by other tools (secret-tool) under a different schema name still match.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() { g_clear_error(&error); }
  std::string text(const char* fallback) const { return error ? error->message : fallback; }
};

struct PasswordFree {
  // Passwords from libsecret are released with secret_password_free rather than g_free.
  void operator()(gchar* password) const { secret_password_free(password); }
};

}  // namespace

std::optional<std::string> SecretKeychain::read_password(std::string_view service,
                                                         std::string_view account) {
  const std::string s(service), a(account);
  ErrorHolder e;
  std::unique_ptr<gchar, PasswordFree> password(secret_password_lookup_sync(
      generic_schema(), nullptr, &e.error, "service", s.c_str(), "account", a.c_str(), nullptr));
  // An error and a missing item both give none, so callers cannot tell them apart.
  if (e.error || !password) return std::nullopt;
  return std::string(password.get());
}

Status SecretKeychain::write_password(std::string_view service, std::string_view account,
                                      std::string_view password) {
  // The label joins both attributes: service Orvale with account device-token is stored as "Orvale
  // device-token".
  const std::string s(service), a(account), secret(password), label = s + " " + a;
  ErrorHolder e;
  const gboolean stored =
      secret_password_store_sync(generic_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                 secret.c_str(), nullptr, &e.error, "service", s.c_str(), "account",
                                 a.c_str(), nullptr);
  // The fallback text covers a FALSE result that comes without a GError.
  if (!stored || e.error) return fail(e.text("the secret could not be stored"));
  return {};
}

Status SecretKeychain::delete_password(std::string_view service, std::string_view account) {
  const std::string s(service), a(account);
  ErrorHolder e;
  // FALSE without an error only means that there was nothing to delete.
  secret_password_clear_sync(generic_schema(), nullptr, &e.error, "service", s.c_str(), "account",
                             a.c_str(), nullptr);
  if (e.error) return fail(e.text("the secret could not be deleted"));
  return {};
}

}  // namespace orvale
