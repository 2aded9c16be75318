/*
 * Turns the served JSON text into an UpdateManifest for one platform key, or into a sentence
 * saying what is wrong with it. Checks run from the outside in: JSON, version, optional texts,
 * platforms, then the target's own entry, and the first failure ends the parse. The signature is
 * only brought to its text form here; minisign.cpp takes it apart and checks it.
 */
#include "framework/updater/manifest.h"

#include <fmt/format.h>

#include "common/json/value.h"
#include "framework/updater/minisign.h"

namespace lirn::framework::updater {

// Fixed at compile time, so a 32-bit x86 build on a 64-bit system still asks for linux-i686.
std::string_view updater_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view json_text,
                                                                 std::string_view target) {
  auto doc = json::parse_value(json_text);
  if (!doc)
    return std::unexpected(
        fmt::format("The update manifest is not valid JSON: {}", doc.error().text()));
  if (!doc->if_object())
    return std::unexpected(std::string("The update manifest is not a JSON object."));
  const json::Value* version = doc->find("version");
  if (!version || !version->if_string())
    return std::unexpected(std::string("The update manifest names no version."));
  auto parsed = parse_release_version(*version->if_string());
  if (!parsed) {
    return std::unexpected(fmt::format(
        "The update manifest's version \"{}\" is not a release version.", *version->if_string()));
  }
  UpdateManifest m;
  m.version = *parsed;
  m.version_text = *version->if_string();
  if (!m.version_text.empty() && m.version_text.front() == 'v') m.version_text.erase(0, 1);
  // A value of another type counts as absent: "notes": 5 leaves the notes empty rather than
  // failing the parse.
  if (const json::Value* notes = doc->find("notes"); notes && notes->if_string())
    m.notes = *notes->if_string();
  if (const json::Value* date = doc->find("pub_date"); date && date->if_string())
    m.pub_date = *date->if_string();
  const json::Value* platforms = doc->find("platforms");
  if (!platforms || !platforms->if_object()) {
    return std::unexpected(std::string("The update manifest lists no platforms."));
  }
  const json::Value* entry = platforms->find(target);
  // No entry is still a success, with platform unset: check_for_update compares versions first and
  // complains only when the build it lacks would be newer.
  if (!entry) return m;
  const json::Value* url = entry->find("url");
  const json::Value* signature = entry->find("signature");
  if (!url || !url->if_string() || !signature || !signature->if_string()) {
    return std::unexpected(
        fmt::format("The update manifest's entry for {} needs a url and a signature.", target));
  }
  if (!url->if_string()->starts_with("https://")) {
    return std::unexpected(fmt::format("The update for {} is not served over HTTPS.", target));
  }
  PlatformUpdate p;
  p.url = *url->if_string();
  // The signature file itself, or (as usually published) its Base64.
  const std::string& sig = *signature->if_string();
  // The colon and space lie outside the Base64 alphabet, so the two forms cannot be confused.
  if (sig.starts_with("untrusted comment:")) {
    p.signature = sig;
  } else if (auto decoded = base64_decode(sig)) {
    p.signature.assign(decoded->begin(), decoded->end());
  } else {
    return std::unexpected(
        fmt::format("The update manifest's signature for {} is not Base64.", target));
  }
  m.platform = std::move(p);
  return m;
}

}  // namespace lirn::framework::updater
