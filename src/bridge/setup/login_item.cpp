/*
 * Builds, reads back and removes the XDG autostart entry that starts the bridge helper at sign-in.
 * The raw Exec text decides whether an entry is current: enabling computes the wanted value,
 * compares it with what query_login_item finds in the file, and writes when the two differ.
 * Removal goes through the same query, so an entry that it reports as none stays on disk. The
 * functions ending in _at take the path and program as arguments; their namesakes fill these in
 * for the current user and program.
 */
#include "bridge/setup/login_item.h"

#include <cstdlib>

#include "bridge/records/owner_record.h"
#include "bridge/setup/helper_lookup.h"
#include "common/atomic_file.h"
#include "common/read_file.h"
#include "common/time.h"

namespace lirn::bridge::setup {
namespace {

constexpr std::string_view kFlag = "--start-bridge-helper";

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload answers false instead of throwing, so a missing file, a directory and
  // a failed status query all end as no text.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto text = read_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Undoes the string-level escapes of a desktop-entry value.
std::string unescape_string(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash that is the last character has nothing to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    char c = value[++i];
    switch (c) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      // An unknown escape keeps both characters, because the quoting level still needs them: \"
      // must reach parse_desktop_exec with its backslash or it would close the argument.
      default:
        out += '\\';
        out += c;
        break;
    }
  }
  return out;
}

// Also used for an entry that was already right on disk but not recorded so; the time is then that
// of the check, not of a write.
InstallRecord installed_record(const std::filesystem::path& entry) {
  InstallRecord record;
  record.state = InstallState::installed;
  record.path = entry.string();
  record.installedVersion = std::string(kBuildVersion);
  record.updatedAt = now_unix_ms();
  record.message = "Lirn links keep working in the background.";
  return record;
}

}  // namespace

std::optional<std::filesystem::path> login_item_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  // A relative or empty XDG_CONFIG_HOME fails this test and falls through to HOME.
  if (config && config[0] == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return base / "autostart" / kLoginItemFileName;
}

// For /opt/a$b the first pass gives "/opt/a\$b" and the second "/opt/a\\$b", quotes included. A
// file name with 100% in it comes out with 100%%.
std::string login_item_exec_value(const std::filesystem::path& program) {
  // Quoting level first: a backslash before the four reserved characters.
  std::string quoted = "\"";
  for (char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // Then the string level, and % which is a field code anywhere in Exec.
  std::string out;
  for (char c : quoted) {
    switch (c) {
      // This also doubles the backslashes added by the first pass, so one backslash in the path
      // ends up as four.
      case '\\':
        out += "\\\\";
        break;
      // A raw line break would end the Exec line early, and query_login_item would read back just
      // the part before it.
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '%':
        out += "%%";
        break;
      default:
        out += c;
        break;
    }
  }
  // Added after the closing quote, so the flag is an argument of its own.
  out += ' ';
  out += kFlag;
  return out;
}

// Undoes the two levels in reverse: string escapes over the whole value first, then quotes and %%
// argument by argument. A blank value gives an empty list, not none.
std::optional<std::vector<std::string>> parse_desktop_exec(std::string_view value) {
  const std::string text = unescape_string(value);
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::string arg;
    if (text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        char c = text[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // The escaped character is taken as it is, so \" does not close the argument. A backslash
        // at the very end stays, and the value is then refused for its missing quote.
        if (c == '\\' && i < text.size()) c = text[i++];
        if (c == '%') {
          // A single % starts a field code such as %f, for which there is no value here, so the
          // whole Exec value is refused.
          if (i >= text.size() || text[i] != '%') return std::nullopt;
          ++i;
        }
        arg += c;
      }
      if (!closed) return std::nullopt;
    } else {
      while (i < text.size() && text[i] != ' ') {
        char c = text[i++];
        if (c == '%') {
          if (i >= text.size() || text[i] != '%') return std::nullopt;
          ++i;
        }
        arg += c;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::optional<std::string> query_login_item(const std::filesystem::path& entry) {
  auto text = read_text(entry);
  if (!text) return std::nullopt;
  std::optional<std::string> exec;
  bool hidden = false;
  std::size_t start = 0;
  // The loop ends when start becomes size + 1 after the last line, so a last line without a line
  // break is read too.
  while (start <= text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("Exec=") && !exec) exec = std::string(line.substr(5));
    if (line == "Hidden=true") hidden = true;
    start = end + 1;
  }
  if (hidden) return std::nullopt;
  return exec;
}

std::expected<void, std::string> remove_login_item_at(
    const std::optional<std::filesystem::path>& entry) {
  if (!entry || !query_login_item(*entry)) return {};
  std::error_code ec;
  // A false result without an error means the file vanished after the query, which counts as
  // removed.
  if (!std::filesystem::remove(*entry, ec) && ec) {
    return std::unexpected("Failed to remove Agent Bridge login item: " + ec.message());
  }
  return {};
}

std::expected<InstallRecord, std::string> set_login_item_at(
    bool enabled, const InstallRecord& previous, const std::optional<std::filesystem::path>& entry,
    const std::expected<std::filesystem::path, std::string>& program) {
  // Handled before the program and path checks, so the entry can be removed even when Lirn itself
  // cannot be located.
  if (!enabled) {
    if (auto removed = remove_login_item_at(entry); !removed)
      return std::unexpected(removed.error());
    InstallRecord record;
    record.state = InstallState::disabled;
    record.message = "Starts on demand through the CLI.";
    return record;
  }
  if (!program) return std::unexpected("Could not locate Lirn: " + program.error());
  if (!entry)
    return std::unexpected(
        std::string("Failed to write Agent Bridge login item: no home directory"));
  const std::string exec = login_item_exec_value(*program);
  // Both sides are still escaped, so no parsing is needed; a missing or hidden entry yields none
  // and never equals exec.
  if (query_login_item(*entry) == exec) {
    // Handing back the earlier record keeps its time and version, so repeated calls with nothing
    // to do change nothing.
    if (previous.state == InstallState::installed && previous.path == entry->string())
      return previous;
    return installed_record(*entry);
  }
  const std::string text =
      "[Desktop Entry]\nType=Application\nName=Lirn Agent Bridge\nExec=" + exec +
      "\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
  // A failed write is reported as a record that asks for repair, not as an error like the lookups
  // above.
  if (!write_file_atomically(*entry, text)) {
    InstallRecord record;
    record.state = InstallState::repairRequired;
    record.updatedAt = now_unix_ms();
    record.message = "Could not write the Agent Bridge login item.";
    return record;
  }
  return installed_record(*entry);
}

std::expected<InstallRecord, std::string> set_login_item(bool enabled,
                                                         const InstallRecord& previous) {
  return set_login_item_at(enabled, previous, login_item_path(), own_executable_path());
}

std::expected<void, std::string> remove_login_item() {
  return remove_login_item_at(login_item_path());
}

}  // namespace lirn::bridge::setup
