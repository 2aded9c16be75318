#pragma once

// Where an exported PDF goes, and how it gets there without harming a file
// that is already at that place.

#include <expected>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

namespace lirn::files {

// The last component of `file_path` without its last extension, as UTF-8
// with invalid sequences replaced ("archive.tar.md" gives "archive.tar"). A
// path without a file name gives "".
std::string pdf_file_stem(std::string_view file_path);

// The first free "<base>.pdf", "<base> 2.pdf", "<base> 3.pdf", … in `folder`;
// base is "Untitled" when the stem is blank, else the stem untouched. A name
// is free when its metadata cannot be read.
std::filesystem::path default_pdf_destination(const std::filesystem::path& folder,
                                              std::string_view stem);

// A failed export: `folder` when the destination's folder cannot take the
// file (the page offers to choose another), else `other`.
enum class PdfErrorKind { folder, other };

struct PdfError {
  PdfErrorKind kind = PdfErrorKind::other;
  std::string message;

  PdfError(PdfErrorKind k, std::string text) : kind(k), message(std::move(text)) {}
  // Any failure but the folder's is of kind other.
  PdfError(std::string text) : message(std::move(text)) {}
};

inline std::ostream& operator<<(std::ostream& out, const PdfError& e) { return out << e.message; }

// Kind folder, "Couldn't save to <parent folder name>." ("that folder" when
// the destination has no parent or the parent has no name).
PdfError pdf_folder_error(const std::filesystem::path& destination);

// The printer writes into a hidden sibling of the destination, which
// replaces the destination only once the PDF is complete; a failed or
// cancelled export never touches a file that was there before.
class PdfPartFile {
 public:
  // Creates the sibling (exclusively, close-on-exec) to prove the folder can
  // be written. Error: the folder error above.
  static std::expected<PdfPartFile, PdfError> create(const std::filesystem::path& destination,
                                                     std::string_view unique);
  PdfPartFile(PdfPartFile&& other) noexcept;
  PdfPartFile& operator=(PdfPartFile&&) = delete;
  ~PdfPartFile();  // removes the sibling unless committed

  const std::filesystem::path& path() const { return part_; }
  // Renames the sibling over the destination. Error: the folder error.
  std::expected<void, PdfError> commit();

 private:
  PdfPartFile(std::filesystem::path destination, std::filesystem::path part)
      : destination_(std::move(destination)), part_(std::move(part)) {}
  std::filesystem::path destination_;
  std::filesystem::path part_;
  bool done_ = false;
};

}  // namespace lirn::files
