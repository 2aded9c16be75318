/*
 * Reads a discovery record from text or from a file, keeping I/O failures apart from content
 * failures in the StoreReadError it returns.
 */
#include "bridge/records/discovery_record.h"
#include "bridge/records/store_read_error.h"
#include "common/json/record.h"
#include "common/read_file.h"

namespace lirn::bridge {

std::expected<DiscoveryRecord, StoreReadError> parse_discovery_record(std::string_view text) {
  auto record = json::read_text<DiscoveryRecord>(text);
  if (!record) return std::unexpected(store_content_error(record.error()));
  return std::move(*record);
}

std::expected<DiscoveryRecord, StoreReadError> read_discovery_record(
    const std::filesystem::path& path) {
  auto text = read_file(path);
  // A missing file also arrives here, as an I/O error carrying its system code.
  if (!text) return std::unexpected(store_io_error(text.error().os_code()));
  return parse_discovery_record(*text);
}

}  // namespace lirn::bridge
