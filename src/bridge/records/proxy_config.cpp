/*
 * Reads the local proxy's three configuration records, either from text or, for two of them, from
 * a file. The json_read overloads describe each record's members, read_whole_text runs the JSON
 * reader over the whole text, and the file readers put file access and fixed error sentences
 * around that. Text callers therefore get the reader's detailed error, while file callers get a
 * short message for bad content.
 */
#include "bridge/records/proxy_config.h"

#include "common/json/record.h"
#include "common/paths.h"
#include "common/read_file.h"
#include "common/utf8.h"

namespace lirn::bridge {

// The TLS paths use Presence::optional here, not the Presence::defaulted of the service
// configuration, whose array form may end before them. The owner value is read by the overload for
// BridgeRuntimeMetadata.
json::Status json_read(json::Source& s, ProxyRuntimeConfigFile& r) {
  using json::Presence;
  static const json::Member<ProxyRuntimeConfigFile> members[] = {
      json::member<&ProxyRuntimeConfigFile::bridgePort>("bridgePort"),
      json::member<&ProxyRuntimeConfigFile::proxyPort>("proxyPort"),
      json::member<&ProxyRuntimeConfigFile::proxySecret>("proxySecret"),
      json::member<&ProxyRuntimeConfigFile::owner>("owner"),
      json::member<&ProxyRuntimeConfigFile::tlsCertPath>("tlsCertPath", Presence::optional),
      json::member<&ProxyRuntimeConfigFile::tlsKeyPath>("tlsKeyPath", Presence::optional),
  };
  return json::read_record(s, "ProxyRuntimeConfigFile", members, r);
}

json::Status json_read(json::Source& s, ManagedProxyServiceConfig& r) {
  using json::Presence;
  // The two TLS paths may be left off the end of the array form.
  static const json::Member<ManagedProxyServiceConfig> members[] = {
      json::member<&ManagedProxyServiceConfig::version>("version"),
      json::member<&ManagedProxyServiceConfig::managedBy>("managedBy"),
      json::member<&ManagedProxyServiceConfig::label>("label"),
      json::member<&ManagedProxyServiceConfig::proxyPort>("proxyPort"),
      json::member<&ManagedProxyServiceConfig::runtimeConfigPath>("runtimeConfigPath"),
      json::member<&ManagedProxyServiceConfig::tlsCertPath>("tlsCertPath", Presence::defaulted),
      json::member<&ManagedProxyServiceConfig::tlsKeyPath>("tlsKeyPath", Presence::defaulted),
  };
  return json::read_record(s, "ManagedProxyServiceConfig", members, r);
}

// All three members are required. The version, managedBy and host values are only stored, so a
// caller that cares about them must compare them itself.
json::Status json_read(json::Source& s, LocalTrustMarker& r) {
  static const json::Member<LocalTrustMarker> members[] = {
      json::member<&LocalTrustMarker::version>("version"),
      json::member<&LocalTrustMarker::managedBy>("managedBy"),
      json::member<&LocalTrustMarker::host>("host"),
  };
  return json::read_record(s, "LocalTrustMarker", members, r);
}

namespace {

template <class T>
std::expected<T, std::string> read_whole_text(std::string_view text) {
  auto record = json::read_text<T>(text);
  if (!record) return std::unexpected(record.error().text());
  return std::move(*record);
}

}  // namespace

std::expected<ProxyRuntimeConfigFile, std::string> deserialize_proxy_runtime_config(
    std::string_view text) {
  return read_whole_text<ProxyRuntimeConfigFile>(text);
}

std::expected<ManagedProxyServiceConfig, std::string> deserialize_managed_proxy_service_config(
    std::string_view text) {
  return read_whole_text<ManagedProxyServiceConfig>(text);
}

std::expected<LocalTrustMarker, std::string> read_local_trust_marker(std::string_view text) {
  return read_whole_text<LocalTrustMarker>(text);
}

// A failed read keeps the system's error text, so a missing file can be told from one with bad
// content.
std::expected<ProxyRuntimeConfigFile, std::string> read_proxy_runtime_config(
    const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes)
    return std::unexpected("Could not read Lirn local proxy config: " +
                           io_error_text(bytes.error().os_code()));
  auto record = deserialize_proxy_runtime_config(*bytes);
  // The reader's text and position are dropped here; parse the same bytes with
  // deserialize_proxy_runtime_config to see them.
  if (!record) return std::unexpected("Lirn local proxy config is invalid.");
  return std::move(*record);
}

std::expected<ManagedProxyServiceConfig, std::string> read_managed_proxy_service_config(
    const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) {
    return std::unexpected("Could not read Lirn local proxy service config: " +
                           io_error_text(bytes.error().os_code()));
  }
  // This comes before parsing so that bad bytes are reported as a read failure with its own text,
  // not as an invalid configuration. read_proxy_runtime_config has no such step, so there whatever
  // the JSON reader rejects ends in the "is invalid" sentence.
  if (!is_valid_utf8(*bytes)) {
    return std::unexpected(
        "Could not read Lirn local proxy service config: stream did not contain valid UTF-8");
  }
  auto record = deserialize_managed_proxy_service_config(*bytes);
  if (!record) return std::unexpected("Lirn local proxy service config is invalid.");
  return std::move(*record);
}

}  // namespace lirn::bridge
