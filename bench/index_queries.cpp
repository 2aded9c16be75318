#include "index_queries.h"

#include <set>
#include <unordered_set>

namespace lirn::bench {
namespace {

// Words of min..max letters in rank order, from `rank` on.
class Words {
 public:
  explicit Words(const std::vector<std::string>& vocabulary) : vocabulary_(vocabulary) {}
  std::vector<std::string> take(std::size_t rank, std::size_t count, std::size_t min_len,
                                std::size_t max_len = 64) const {
    std::vector<std::string> out;
    for (std::size_t i = rank; i < vocabulary_.size() && out.size() < count; ++i)
      if (vocabulary_[i].size() >= min_len && vocabulary_[i].size() <= max_len)
        out.push_back(vocabulary_[i]);
    return out;
  }

 private:
  const std::vector<std::string>& vocabulary_;
};

void add_distinct(QueryClass& c, std::set<std::string>& seen, std::string query) {
  if (seen.insert(query).second) c.queries.push_back(std::move(query));
}

}  // namespace

std::vector<QueryClass> make_query_classes(const std::vector<std::string>& vocabulary,
                                           std::size_t per_class) {
  const Words words(vocabulary);
  const std::unordered_set<std::string> known(vocabulary.begin(), vocabulary.end());
  std::vector<QueryClass> classes;
  std::set<std::string> seen;
  const auto start = [&](const char* label) {
    seen.clear();
    return &classes.emplace_back(QueryClass{label, {}});
  };

  // The most frequent words: the longest lists of positions to rank.
  auto* c = start("common word");
  for (auto& w : words.take(0, per_class * 2, 4))
    if (c->queries.size() < per_class) add_distinct(*c, seen, w);

  // Four or five letters from inside a longer word: no word starts with
  // most of them, so the substring stage runs.
  c = start("substring");
  {
    std::size_t i = 0;
    for (auto& w : words.take(40, per_class * 4, 8)) {
      if (c->queries.size() >= per_class) break;
      const std::size_t at = 1 + i % 3, len = 4 + i % 2;
      ++i;
      add_distinct(*c, seen, w.substr(at, len));
    }
  }

  // A middle letter changed, giving a word the workspace does not have.
  c = start("misspelled");
  for (auto& w : words.take(100, per_class * 4, 6, 10)) {
    if (c->queries.size() >= per_class) break;
    std::string typo = w;
    char& m = typo[typo.size() / 2];
    m = m == 'e' ? 'a' : 'e';
    if (!known.contains(typo)) add_distinct(*c, seen, typo);
  }

  // A frequent, a middling and a long word, combined afresh until the
  // class is full (the long words are few).
  c = start("few terms (3)");
  {
    const auto a = words.take(30, per_class, 4);
    const auto b = words.take(200, per_class, 6, 8);
    const auto l = words.take(400, per_class, 10, 14);
    for (std::size_t i = 0; c->queries.size() < per_class && i < per_class * 8 && !a.empty() &&
                            !b.empty() && !l.empty();
         ++i)
      add_distinct(*c, seen,
                   a[i % a.size()] + " " + b[(i * 7) % b.size()] + " " + l[(i * 13) % l.size()]);
  }

  // Twelve words spread over the ranks, the most a query reads.
  c = start("many terms (12)");
  {
    const auto pool = words.take(50, per_class * 8 + 12 * 37, 4);
    for (std::size_t i = 0; i < per_class; ++i) {
      std::string q;
      for (std::size_t j = 0; j < 12; ++j) {
        const std::size_t at = (i * 7 + j * 37) % pool.size();
        q += (j ? " " : "") + pool[at];
      }
      add_distinct(*c, seen, q);
    }
  }

  // Two letters: a prefix phrase over every word they begin.
  c = start("prefix (2 letters)");
  for (auto& w : words.take(0, vocabulary.size(), 3))
    if (c->queries.size() < per_class) add_distinct(*c, seen, w.substr(0, 2));
  return classes;
}

std::string query_classes_json(const std::vector<QueryClass>& classes) {
  const auto quoted = [](const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    return out + "\"";
  };
  std::string out = "{\"classes\":[";
  for (std::size_t i = 0; i < classes.size(); ++i) {
    out +=
        (i ? "," : "") + std::string("{\"label\":") + quoted(classes[i].label) + ",\"queries\":[";
    for (std::size_t q = 0; q < classes[i].queries.size(); ++q)
      out += (q ? "," : "") + quoted(classes[i].queries[q]);
    out += "]}";
  }
  return out + "]}";
}

}  // namespace lirn::bench
