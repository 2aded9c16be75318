#pragma once

// FTS5's stored records (a row's sizes, a table's totals) are SQLite
// varints back to back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lirn::workspace_index {

// Reads the varint at `pos`, moving `pos` past it; false when the record
// ends inside it.
bool read_fts5_varint(std::span<const std::uint8_t> in, std::size_t& pos, std::uint64_t& out);

// Every varint of `record`, or nullopt for a record that is not one.
std::optional<std::vector<std::uint64_t>> read_fts5_varints(std::span<const std::uint8_t> record);

void append_fts5_varint(std::string& out, std::uint64_t value);

}  // namespace lirn::workspace_index
