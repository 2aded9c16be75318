#pragma once

// How a single-document change moves the kept vocabulary and lengths along
// with what it commits (the manager's writes include it).

#include <unordered_set>

#include "common/log.h"
#include "workspace_index/manager_internals.h"
#include "workspace_index/vocabulary.h"

namespace lirn::workspace_index {

// Changes of more documents than this drop the kept vocabulary.
constexpr std::size_t kMaxVocabularyUpdateDocuments = 256;

template <typename Ids, typename Op>
auto WorkspaceIndexManager::write_keeping_vocabulary(ActiveIndex& active, Ids&& ids, Op&& op)
    -> decltype(op()) {
  // Held across the write, so no search loads the vocabulary between the
  // commit and the update and so counts the change twice.
  std::lock_guard lock(vocabulary_mutex_);
  const std::uint64_t version = active.content_version;
  // A vocabulary labelled with the current version holds exactly the
  // committed content; any other is stale and goes. The document lengths
  // likewise.
  bool keep = vocabulary_.vocabulary && vocabulary_.index_file == active.index_file &&
              vocabulary_.generation == active.generation && vocabulary_.content_version == version;
  bool keep_lengths = lengths_.lengths && lengths_.index_file == active.index_file &&
                      lengths_.generation == active.generation &&
                      lengths_.content_version == version;
  std::vector<std::int64_t> before_ids;
  std::vector<std::pair<std::int64_t, TermSet>> before;
  if (keep || keep_lengths) {
    auto listed = ids();
    // Reading every term of a large folder would hold searches up for longer
    // than reading the vocabulary afresh once.
    if (!listed || listed->size() > kMaxVocabularyUpdateDocuments) {
      keep = keep_lengths = false;
    } else {
      before_ids = std::move(*listed);
    }
  }
  if (keep) {
    for (std::int64_t id : before_ids) {
      auto terms = stored_document_terms(active.writer, id);
      if (!terms) {
        keep = false;
        break;
      }
      before.emplace_back(id, std::move(*terms));
    }
  }
  if (!keep) vocabulary_ = {};
  if (!keep_lengths) lengths_ = {};

  auto result = op();
  if ((!keep && !keep_lengths) || active.content_version == version) return result;

  auto listed = ids();
  if (keep_lengths) {
    std::vector<std::int64_t> changed = before_ids;
    if (listed) changed.insert(changed.end(), listed->begin(), listed->end());
    if (lengths_.lengths.use_count() > 1)
      lengths_.lengths = std::make_shared<DocumentLengths>(*lengths_.lengths);
    if (listed && refresh_document_lengths(active.writer, *lengths_.lengths, changed))
      lengths_.content_version = active.content_version;
    else
      lengths_ = {};
  }
  if (!keep) return result;

  const auto give_up = [&](const std::string& why) {
    log_line("workspace index: kept vocabulary dropped after a change: " + why);
    vocabulary_ = {};
    return result;
  };
  TermCountChanges changes;
  std::unordered_set<std::int64_t> seen;
  for (const auto& [id, terms] : before) {
    seen.insert(id);
    auto after = stored_document_terms(active.writer, id);
    if (!after) return give_up(after.error().message);
    add_term_changes(changes, terms, *after);
  }
  if (!listed) return give_up(format_index_error(listed.error()));
  for (std::int64_t id : *listed) {
    if (seen.contains(id)) continue;
    auto after = stored_document_terms(active.writer, id);
    if (!after) return give_up(after.error().message);
    add_term_changes(changes, {}, *after);
  }
  // Searches may still hold this one; they keep their copy.
  if (vocabulary_.vocabulary.use_count() > 1)
    vocabulary_.vocabulary = std::make_shared<Vocabulary>(*vocabulary_.vocabulary);
  apply_term_changes(*vocabulary_.vocabulary, changes);
  vocabulary_.content_version = active.content_version;
  return result;
}

}  // namespace lirn::workspace_index
