/*
 * Picks the destination name for a PDF and guards the write with a hidden sibling file. create()
 * claims the sibling, the caller has it filled through path(), and commit() renames it over the
 * destination; until then the destructor deletes it. Failures of create() and commit() become the
 * same folder error.
 */
#include "files/pdf_destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "common/utf8.h"
#include "files/os_error.h"

namespace lirn::files {
namespace fs = std::filesystem;

namespace {

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

bool taken(const fs::path& candidate) {
  struct stat info {};
  return ::stat(candidate.c_str(), &info) == 0;
}

}  // namespace

std::string pdf_file_stem(std::string_view file_path) {
  fs::path path{std::string(file_path)};
  if (!path.has_filename()) return {};
  return utf8_lossy(path.stem().native());
}

fs::path default_pdf_destination(const fs::path& folder, std::string_view stem) {
  std::string base = is_blank(stem) ? std::string("Untitled") : std::string(stem);
  fs::path candidate = folder / (base + ".pdf");
  // With "Note.pdf" and "Note 2.pdf" present, k is 2, then 3, giving "Note 3.pdf". The break stops
  // k from wrapping to 0.
  for (std::uint32_t k = 2; taken(candidate); ++k) {
    candidate = folder / (base + " " + std::to_string(k) + ".pdf");
    if (k == UINT32_MAX) break;
  }
  return candidate;
}

PdfError pdf_folder_error(const fs::path& destination) {
  std::string name;
  if (destination.has_parent_path())
    name = utf8_lossy(destination.parent_path().filename().native());
  if (name.empty()) name = "that folder";
  return {PdfErrorKind::folder, "Couldn't save to " + name + "."};
}

std::expected<PdfPartFile, PdfError> PdfPartFile::create(const fs::path& destination,
                                                         std::string_view unique) {
  if (has_nul(destination.native()) || !destination.has_filename() ||
      destination.filename() == "." || destination.filename() == "..") {
    return std::unexpected(pdf_folder_error(destination));
  }
  // Destination "/d/a.pdf" with unique "x" gives "/d/.a.pdf.lirn-x.part"; sharing the folder lets
  // commit() use a plain rename, which cannot cross file systems.
  fs::path part = destination.parent_path() / ("." + destination.filename().native() + ".lirn-" +
                                               std::string(unique) + ".part");
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(pdf_folder_error(destination));
  ::close(fd);
  return PdfPartFile(destination, std::move(part));
}

PdfPartFile::PdfPartFile(PdfPartFile&& other) noexcept
    : destination_(std::move(other.destination_)),
      part_(std::move(other.part_)),
      done_(other.done_) {
  // Leaves the moved-from object nothing to delete, so its destructor cannot remove the file the
  // new one owns.
  other.done_ = true;
}

PdfPartFile::~PdfPartFile() {
  if (!done_) ::unlink(part_.c_str());
}

std::expected<void, PdfError> PdfPartFile::commit() {
  // On failure done_ stays false, so the destructor still removes the part file, and the
  // destination is left as it was.
  if (::rename(part_.c_str(), destination_.c_str()) != 0) {
    return std::unexpected(pdf_folder_error(destination_));
  }
  done_ = true;
  return {};
}

}  // namespace lirn::files
