#include "platform/linux/keychain.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace platform::linux_desktop {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema s = {
        "com.wrenfold.tallomer.GenericPassword",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s;
}

struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorDeleter>;

struct HashDeleter {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, HashDeleter>;

struct ValueDeleter {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using Value = std::unique_ptr<SecretValue, ValueDeleter>;

struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};

Attributes attributes(std::string_view service, std::string_view account)
{
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strndup(service.data(), service.size()));
    g_hash_table_insert(table.get(), g_strdup("account"), g_strndup(account.data(), account.size()));
    return table;
}

std::string describe(const GError* error)
{
    if (error && error->message && *error->message)
        return error->message;
    return "error code " + std::to_string(error ? error->code : -1);
}

}

std::shared_ptr<SecretServiceKeychain> SecretServiceKeychain::create()
{
    return std::shared_ptr<SecretServiceKeychain>(new SecretServiceKeychain());
}

std::expected<std::optional<std::string>, std::string> SecretServiceKeychain::read(
    std::string_view service, std::string_view account)
{
    auto attrs = attributes(service, account);
    GError* raw_error = nullptr;
    Value value(secret_password_lookupv_binary_sync(schema(), attrs.get(), nullptr, &raw_error));
    Error error(raw_error);
    if (error)
        return std::unexpected(describe(error.get()));
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes ? bytes : "", bytes ? length : 0);
}

std::expected<void, std::string> SecretServiceKeychain::write(
    std::string_view service, std::string_view account, std::string_view secret)
{
    auto attrs = attributes(service, account);
    Value value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    const std::string label = std::string(service) + " (" + std::string(account) + ")";
    GError* raw_error = nullptr;
    gboolean stored = secret_password_storev_binary_sync(
        schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw_error);
    Error error(raw_error);
    if (error || !stored)
        return std::unexpected(describe(error.get()));
    return {};
}

std::expected<void, std::string> SecretServiceKeychain::remove(std::string_view service, std::string_view account)
{
    auto attrs = attributes(service, account);
    GError* raw_error = nullptr;
    // False without an error means there was nothing to remove.
    secret_password_clearv_sync(schema(), attrs.get(), nullptr, &raw_error);
    Error error(raw_error);
    if (error)
        return std::unexpected(describe(error.get()));
    return {};
}

bool SecretServiceKeychain::available()
{
    // Asks the bus who owns the name rather than calling the service, so that a
    // bus able to start a keyring on demand does not start one just to be asked.
    GError* raw_error = nullptr;
    std::unique_ptr<GDBusConnection, ObjectDeleter> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    Error error(raw_error);
    if (!bus || error)
        return false;
    raw_error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &raw_error);
    error.reset(raw_error);
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}
