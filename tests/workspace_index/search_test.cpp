// Query tokenizing, fuzzy distance and ranked search over a real index.
#include "workspace_index/search.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "fixture.h"
#include "workspace_index/serialize.h"
#include "workspace_index/snippet.h"
#include "workspace_index/store.h"
#include "workspace_index/substring.h"
#include "workspace_index/unicode.h"

namespace lirn::workspace_index::test {
namespace {

using Terms = std::vector<std::string>;

TEST(TokenizeQuery, Table) {
  std::string thirteen;
  // Makes w0 to w12; the expected list stops at w11, so the thirteenth word is dropped without an
  // error.
  for (int i = 0; i < 13; ++i) thirteen += "w" + std::to_string(i) + " ";
  Terms twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back("w" + std::to_string(i));
  struct Case {
    std::string query;
    Terms terms;
  } cases[] = {
      {"X+Y Notes", {"x+y", "notes"}},
      {"don't", {"don", "t"}},
      {thirteen, twelve},
      {std::string(70, 'A'), {std::string(64, 'a')}},
      {std::string(300, ' ') + "ab", {}},
      {"ÄPFEL\u3001Straße\u200Bİx", {"äpfel", "straße", "i\u0307x"}},
      {"\"quoted\" name:x NEAR(a b) c* ++", {"quoted", "name", "x", "near", "a", "b", "c", "++"}},
      {"--", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenize_query(c.query), c.terms) << c.query;
}

// The edits allowed grow with a word's length: none at 3 characters, one from 4 to 9, two from 10
// to 16. An empty result means the distance is above k, not that the comparison failed: "kitten"
// and "sitting" are 3 apart, so k = 2 gives nothing and k = 3 gives 3.
TEST(FuzzyDistance, AllowedDistanceAndBoundedLevenshtein) {
  struct K {
    std::size_t n, k;
  } ks[] = {{3, 0}, {4, 1}, {9, 1}, {10, 2}, {16, 2}, {17, 3}, {64, 10}};
  for (auto [n, k] : ks) EXPECT_EQ(allowed_distance(n), k) << n;
  struct L {
    const char *a, *b;
    std::size_t k;
    std::optional<std::size_t> d;
  } ls[] = {{"note", "nite", 1, 1},
            {"note", "notes", 1, 1},
            {"note", "tone", 1, std::nullopt},
            {"collection", "colection", 2, 1},
            {"kitten", "sitting", 2, std::nullopt},
            {"kitten", "sitting", 3, 3}};
  for (const auto& l : ls)
    EXPECT_EQ(bounded_levenshtein(to_scalars(l.a), to_scalars(l.b), l.k), l.d) << l.a << " " << l.b;
}

// Compares three fast forms with a plain full table on 6000 generated pairs. The generator starts
// from a fixed seed, so a failing round comes back on the next run.
TEST(FuzzyDistance, BoundedAndBitParallelAgreeWithTheWholeTable) {
  // d[i][j] is the number of edits between the first i characters of a and the first j of b. The
  // first row and column are the cost of building from, or deleting down to, an empty word.
  const auto whole = [](const std::u32string& a, const std::u32string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
      for (std::size_t j = 1; j <= b.size(); ++j)
        d[i][j] = std::min(
            {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    return d[a.size()][b.size()];
  };
  std::uint32_t seed = 7;
  // Unsigned arithmetic wraps, which keeps the sequence defined and equal on every platform. The
  // upper bits are taken because the low bits of such a generator repeat in short cycles.
  const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  const auto word = [&] {
    // Lengths run from 0 to 10, so empty words are covered. Four letters keep chance matches
    // frequent, and é keeps some words out of the ASCII form.
    std::u32string w(next() % 11, U'a');
    for (auto& c : w) c = U"abcé"[next() % 4];
    return w;
  };
  // A few edits of a word of up to 70 characters: both sides of the 64
  // characters one machine word holds.
  const auto edited = [&](std::u32string w) {
    // Zero to four edits against a limit k of 0 to 3, so results fall on both sides of the limit.
    for (std::size_t edits = next() % 5; edits > 0; --edits) {
      // The guard avoids a remainder by zero; on an empty word only the insertion does anything.
      const std::size_t at = w.empty() ? 0 : next() % w.size();
      const char32_t c = U"abcé"[next() % 4];
      switch (next() % 3) {
        case 0:
          w.insert(w.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        case 1:
          if (!w.empty()) w.erase(w.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        default:
          if (!w.empty()) w[at] = c;
      }
    }
    return w;
  };
  for (int round = 0; round < 6000; ++round) {
    std::u32string a, b;
    // Rounds take turns by round % 3: 0 is a short word and its edited copy, 1 is two unrelated
    // short words, 2 is a word of 55 to 70 characters and its edited copy.
    if (round % 3 == 2) {
      a = std::u32string(55 + next() % 16, U'a');
      for (auto& c : a) c = U"abcé"[next() % 4];
      b = edited(a);
    } else {
      a = word();
      b = round % 3 ? word() : edited(a);
    }
    const std::size_t k = next() % 4, d = whole(a, b);
    const auto expected = d <= k ? std::optional<std::size_t>(d) : std::nullopt;
    EXPECT_EQ(bounded_levenshtein(a, b, k), expected);
    // One matcher is prepared for a and k and then serves both the character and the byte form.
    const DistanceMatcher matcher(a, k);
    EXPECT_EQ(matcher.distance(b), expected) << a.size() << " " << b.size();
    // The byte form needs a candidate of ASCII characters only, where one byte is one character.
    // The word a may still contain é.
    if (std::all_of(b.begin(), b.end(), [](char32_t c) { return c < 128; })) {
      std::string ascii(b.begin(), b.end());
      EXPECT_EQ(matcher.distance_ascii(ascii), expected);
    }
  }
}

// Each term is put in quotes and an inner quote is doubled, so the text of a term cannot act as
// query syntax. The star for prefix matching stays outside the quotes, and the exact form has
// none.
TEST(MatchExpressions, QuotingAndForms) {
  Terms terms{"a\"b", "cd"};
  EXPECT_EQ(build_match_expression(terms, std::nullopt), R"("a""b" * OR "cd" *)");
  EXPECT_EQ(build_match_expression(terms, "name"), R"(name : "a""b" * OR name : "cd" *)");
  EXPECT_EQ(build_exact_expression(terms), R"("a""b" OR "cd")");
  // Terms under three characters have no trigram and are left out. Length counts characters, not
  // bytes: "äöü" is six bytes and stays.
  EXPECT_EQ(trigram_terms({"ab", "abc", "äöü"}), (Terms{"abc", "äöü"}));
}

// Writes documents straight to the store, without a manager, and reads them through separate
// connections. The order of the members matters: file is built from fx, and writer, declared last,
// closes first.
class Search : public ::testing::Test {
 protected:
  IndexFixture fx;
  fs::path file = fx.cache / "workspace-index" / "q.db";
  Connection writer;
  void SetUp() override {
    fs::create_directories(file.parent_path());
    // The schema is opened for "/root" while searches pass "/w"; hit paths are built from the root
    // given to the search.
    writer = std::move(open_index_schema(file, "/root").value().writer);
  }
  void put(const std::string& rel, const std::string& body) {
    // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole path is the name.
    auto name = rel.substr(rel.rfind('/') + 1);
    // A failed ASSERT leaves put but not the test that called it.
    ASSERT_TRUE(upsert_document(writer, {1, rel, name, body, 1}));
  }
  // Opens a new reader for each call, so it sees the documents put before it. A failed search is
  // recorded and returns an empty list, as ASSERT cannot be used in a function that returns a
  // value.
  std::vector<SearchHit> search(const std::string& q, std::uint64_t limit = 20) {
    auto reader = open_reader(file).value();
    auto r = search_index(reader, "/w", q, limit);
    EXPECT_TRUE(r) << (r ? "" : format_index_error(r.error()));
    return r ? *r : std::vector<SearchHit>{};
  }
  static std::vector<std::string> names(const std::vector<SearchHit>& hits) {
    std::vector<std::string> out;
    for (auto& h : hits) out.push_back(h.name);
    return out;
  }
};

// Five documents each aim at one stage, with one of them matching by both name and body. Sets are
// compared where two hits share a stage, because their order there depends on rank; only the order
// between stages is fixed.
TEST_F(Search, StagesOrderNameThenBodyThenApproximate) {
  put("body.md", "garden garden garden garden");  // stage 2, strong rank
  put("d/garden-plans.md", "nothing relevant");   // stage 1 (name)
  put("both/garden.md", "garden talk");           // stage 1 once, not twice
  put("substr.md", "the undergardening crew");    // stage 3 (trigram)
  put("typo.md", "a gardin full of weeds");       // stage 3 (fuzzy)
  auto hits = search("garden");
  auto got = names(hits);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(std::count(got.begin(), got.end(), "garden.md"), 1);
  EXPECT_EQ(std::set<std::string>(got.begin(), got.begin() + 2),
            (std::set<std::string>{"garden-plans.md", "garden.md"}));
  // Four occurrences in the body still come after a single one in a name: the stage decides before
  // the rank does.
  EXPECT_EQ(got[2], "body.md");
  EXPECT_EQ(std::set<std::string>(got.begin() + 3, got.end()),
            (std::set<std::string>{"substr.md", "typo.md"}));
  EXPECT_EQ(hits[0].path, "/w/" + std::string(hits[0].name == "garden.md" ? "both/garden.md"
                                                                          : "d/garden-plans.md"));
  // The terms belong to the search as a whole: neither name hit contains "gardin", yet the first
  // hit lists it.
  EXPECT_EQ(hits[0].matchedTerms, (Terms{"garden", "gardin"}));
  // FTS5's bm25() gives negative numbers for matches, while a hit's score is positive.
  EXPECT_GT(hits[2].score, 0);
}

// Equal bodies and names of equal word count give equal ranks, so the insertion order, which is
// the id order, decides. The limit must cut after that order is applied, and a limit of 0 is an
// empty result, not an error.
TEST_F(Search, EqualRanksKeepLowestIdFirstAndLimitCuts) {
  put("one.md", "same words");
  put("two.md", "same words");
  put("three.md", "same words");
  EXPECT_EQ(names(search("same")), (Terms{"one.md", "two.md", "three.md"}));
  EXPECT_EQ(names(search("same", 2)), (Terms{"one.md", "two.md"}));
  EXPECT_TRUE(search("same", 0).empty());
}

// Runs each query twice, once allowed to stop early and once with every_stage set, and demands the
// same output for both.
TEST_F(Search, LaterStagesLeftOutOnlyWhenTheLimitIsFilled) {
  // Names, bodies, ties, substrings and near spellings of a few words, so
  // each stage alone can fill a limit or fall short of it.
  const char* words[] = {"garden", "gardens", "gardin", "undergardening", "harden", "plan"};
  // Bodies hold one to seven words from the list, every fourth name carries one, and every fifth
  // body gets an extra line of "plan".
  for (int i = 0; i < 48; ++i) {
    std::string body;
    for (int j = 0; j <= i % 7; ++j) body += std::string(words[(i + j) % 6]) + " ";
    if (i % 5 == 0) body += "\nplan plan plan";
    std::string name = i % 4 == 0 ? std::string(words[i % 6]) + "-" + std::to_string(i) + ".md"
                                  : "note" + std::to_string(i) + ".md";
    put("f" + std::to_string(i % 3) + "/" + name, body);
  }
  put("tie1.md", "unique tied words");
  put("tie2.md", "unique tied words");
  // "arde" occurs only inside words, "plna" is two edits from "plan" where four letters allow one,
  // and "zzz" is in no document.
  const char* queries[] = {"garden", "plan",   "arde",        "gardin harden", "plna",
                           "tied",   "unique", "plan garden", "zzz",           "den"};
  for (const char* q : queries) {
    // There are 50 documents, so a limit of 60 can never be filled, while a limit of 1 or 2 often
    // is after one stage.
    for (std::uint64_t limit : {1u, 2u, 5u, 12u, 20u, 30u, 40u, 50u, 60u}) {
      SCOPED_TRACE(std::string(q) + " limit " + std::to_string(limit));
      auto reader = open_reader(file).value();
      // Declared inside the loop, so each pair of searches counts its ranked runs from zero.
      SearchStats shortened_stats, full_stats;
      SearchOptions shortened, full;
      shortened.stats = &shortened_stats;
      full.stats = &full_stats;
      full.every_stage = true;
      auto a = search_index(reader, "/w", q, limit, shortened);
      auto b = search_index(reader, "/w", q, limit, full);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(serialize_search_hits(*a), serialize_search_hits(*b));
      EXPECT_LE(shortened_stats.ranked_runs, full_stats.ranked_runs);
      // A result shorter than the limit means no stage filled it, so none may have been skipped
      // and the run counts must be equal.
      if (a->size() < limit) {
        EXPECT_EQ(shortened_stats.ranked_runs, full_stats.ranked_runs);
      }
    }
  }
  // A frequent name word fills a small limit from the first stage alone.
  auto reader = open_reader(file).value();
  // Four names contain "garden" as a word (i = 0, 12, 24 and 36), enough for a limit of 2.
  SearchStats stats;
  SearchOptions options;
  options.stats = &stats;
  ASSERT_TRUE(search_index(reader, "/w", "garden", 2, options));
  EXPECT_EQ(stats.ranked_runs, 1u);
}

// The limit is 160 characters: 156 + 4 for " zed" is shown whole, while 157 + 4 = 161 is over it
// and loses one q at the front, where an ellipsis takes its place.
TEST_F(Search, SnippetIsFirstMatchingLineTrimmedAndCut) {
  put("crlf.md", "intro\r\n  Alpha Beta\r\nmore beta");
  put("long160.md", "x\n" + std::string(156, 'q') + " zed");
  put("long161.md", "x\n" + std::string(157, 'q') + " zed");
  put("none.md", "nothing");
  // The second line is the first to match; its indentation and the carriage return are trimmed
  // away.
  EXPECT_EQ(search("beta")[0].snippet, "Alpha Beta");
  auto hits = search("zed");
  ASSERT_EQ(hits.size(), 2u);
  for (const auto& h : hits) {
    if (h.name == "long160.md") {
      EXPECT_EQ(h.snippet, std::string(156, 'q') + " zed");
    } else {
      // Cut so the term stays in sight.
      EXPECT_EQ(h.snippet, "\u2026" + std::string(156, 'q') + " zed");
    }
  }
  // Matches by name, so it comes before none.md; as its body lacks the term, there is no line to
  // show.
  put("name-only-nothing.md", "body without it");
  EXPECT_EQ(search("nothing")[0].snippet, std::nullopt);
}

// The line shown is the one holding most of the query's terms, as text.
TEST_F(Search, SnippetIsTheBestLineAsPlainText) {
  // The heading holds one of the query's terms and the list item three, so the later line wins.
  put("compost.md",
      "# Compost\n\nNotes on the heap.\n\n- Remember to **turn the compost** every week.\n");
  put("links.md", "See [[Garden]] and [[Beds|the raised beds]] for **[mdast](https://x.y)**.\n");
  auto hits = search("turn the compost");
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].name, "compost.md");
  EXPECT_EQ(hits[0].snippet, "Remember to turn the compost every week.");
  EXPECT_EQ(search("mdast")[0].snippet, "See Garden and the raised beds for mdast.");
  // The term is found in a link's alias, which is also the part of the link that is shown.
  EXPECT_EQ(search("raised")[0].snippet, "See Garden and the raised beds for mdast.");

  // Table rules, code fences and horizontal rules have no text and give an empty string.
  // Underscores inside a word and escaped stars are text and stay. A wiki link splits at its first
  // bar only, so "a|b|c" shows "b|c".
  const std::pair<const char*, const char*> lines[] = {
      {"## Heading *one*", "Heading one"},
      {"> > quoted `code` here", "quoted code here"},
      {"1. [x] done_item and snake_case", "done_item and snake_case"},
      {"* [ ] _open_ task", "open task"},
      {"![alt text](img.png) after", "alt text after"},
      {"[![NPM version](https://img/v.svg)](https://site/p) [a](b)", "NPM version a"},
      {"<b>bold</b> and <https://a.b/c>", "bold and https://a.b/c"},
      {"\\*not emphasis\\*", "*not emphasis*"},
      {"| a | b |", "a b"},
      {"|---|:--:|", ""},
      {"```js", ""},
      {"---", ""},
      {"~~gone~~ ==marked==", "gone marked"},
      {"[[a|b|c]] [[ x ]]", "b|c x"},
      {"#hashtag stays", "#hashtag stays"},
  };
  for (const auto& [line, text] : lines) EXPECT_EQ(plain_line(line), text) << line;
}

// Each query would be an operator, a column filter or a syntax error if it were handed to FTS5 as
// typed. They must all succeed, with or without hits.
TEST_F(Search, QueriesNeverReachFts5Syntax) {
  put("a.md", "plain text with name and near words");
  for (const char* q : {"\"", "\"\"\"", "a*", "name:", "name: text", "NEAR(text with)", "++",
                        "\"+\"*", "text AND", "OR OR", "^text", "col:umn", "(((", "*", "x -y"}) {
    auto reader = open_reader(file).value();
    auto r = search_index(reader, "/w", q, 20);
    EXPECT_TRUE(r) << q << ": " << (r ? "" : format_index_error(r.error()));
  }
  // The name "a.md" starts with this letter, so the empty result means that a single character is
  // not searched at all; the spaces around it change nothing.
  EXPECT_TRUE(search("a").empty());
  EXPECT_TRUE(search(" a ").empty());
  EXPECT_FALSE(search("name: text").empty());
}

// Only neighbours collapse: in "note x note" the repeated term stays, because another one stands
// between.
TEST_F(Search, MatchedTermsCollapseAdjacentDuplicates) {
  put("a.md", "note x");
  EXPECT_EQ(search("note note")[0].matchedTerms, (Terms{"note"}));
  EXPECT_EQ(search("note x note")[0].matchedTerms, (Terms{"note", "x", "note"}));
}

TEST_F(Search, FuzzyVariantsPreferFrequentTermsAndSkipExact) {
  // "notes" (3 documents) ranks ahead of "nots" (1); the exact term is no variant.
  put("a.md", "notes");
  put("b.md", "notes");
  put("c.md", "notes nots");
  put("d.md", "note");
  // Both variants are one edit away from "note", which is what four letters allow.
  auto hits = search("note");
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].matchedTerms, (Terms{"note", "notes", "nots"}));
}

// A term looks at the first 30000 vocabulary rows of its length window, in
// the table's order; the kept vocabulary, read length by length, stops at
// the same row as the table scan. Rows of other lengths never count.
TEST_F(Search, KeptVocabularyStopsAtTheScansRowLimit) {
  std::string fill;
  // Spells i in base 26 after an "a", lowest digit first. Four digits reach 456976, so all 29995
  // words are distinct, five letters long and sorted before "m". The extra words of 3 and 9
  // letters lie outside the window of 4 to 6.
  for (int i = 0; i < 29995; ++i) {
    std::string t = "a";
    for (int n = i, d = 0; d < 4; ++d, n /= 26) t += static_cast<char>('a' + n % 26);
    fill += t + (i % 1000 == 0 ? " abc aaaaaaaaa\n" : " ");
  }
  put("fill.md", fill);  // with "fill", 29996 rows of lengths 4 to 6 before "m"
  // "mmmmm" reaches lengths 4 to 6: rows 29997 to 30000 of its window are
  // mmmm, mmmma, mmmmab (two edits away), mmmmb; mmmmc and mmmmmx come after.
  put("near.md", "mmmm mmmma mmmmab mmmmabcd mmmmb mmmmc mmmmmx");
  auto reader = open_reader(file).value();
  auto vocabulary = std::make_shared<const Vocabulary>(load_vocabulary(reader).value());
  SearchOptions kept;
  // Hands the search a vocabulary loaded beforehand, in place of a scan of the table.
  kept.vocabulary = [&](Connection&) { return vocabulary; };
  auto scanned = search_index(reader, "/w", "mmmmm", 20).value();
  auto from_kept = search_index(reader, "/w", "mmmmm", 20, kept).value();
  ASSERT_EQ(scanned.size(), 1u);
  EXPECT_EQ(scanned[0].matchedTerms, (Terms{"mmmmm", "mmmm", "mmmma", "mmmmb"}));
  EXPECT_EQ(serialize_search_hits(from_kept), serialize_search_hits(scanned));
}

TEST_F(Search, DeletedDocumentIsDroppedFromHits) {
  put("a.md", "shared");
  put("b.md", "shared");
  // Deletes the row directly and not through remove_document. Whatever the full-text tables still
  // hold, a document without its row must not become a hit.
  ASSERT_TRUE(writer.exec("DELETE FROM documents WHERE rel_path = 'a.md'"));
  EXPECT_EQ(names(search("shared")), (Terms{"b.md"}));
}

TEST_F(Search, VocabularyTableThatCannotBeMadeIsAnError) {
  put("a.md", "notes");
  // A read-only connection without the vocabulary table cannot create it;
  // the fuzzy stage must report that instead of searching without variants.
  auto conn = raw_connection(file);
  ASSERT_TRUE(conn.exec("PRAGMA query_only = ON"));
  // "note" has four letters and may have variants, so the search needs the vocabulary; "abc" below
  // has three and is allowed none.
  auto r = search_index(conn, "/w", "note", 20);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IndexError::Kind::Sqlite);
  // The search's read transaction ends with it, failed or not.
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_FALSE(load_vocabulary(conn));
  // Terms too short for variants never need it.
  EXPECT_TRUE(search_index(conn, "/w", "abc", 20));
}

// Ranks computed with lengths from memory are FTS5's own bm25() to the bit,
// and lengths moved along with changes are those read afresh.
TEST_F(Search, RanksFromKeptLengthsAreBm25ToTheBit) {
  put("a.md", "garden");
  put("garden notes.md", "garden garden path\nand a longer line of garden words than most");
  std::string runs;  // runs of x in words short enough for the vocabulary
  for (int i = 0; i < 300; ++i) runs += "xxxxxxxxx ";
  put("d/b.md", runs + " garden " + std::string(40, 'y'));
  put("c.md", "Gärten und gardens, gardening: garden");
  put("e.md", "notes on paths");
  // With these, "garden" is in a small part of the documents, so its inverse document frequency
  // stays well above zero.
  for (int i = 0; i < 30; ++i) put("n" + std::to_string(i) + ".md", "filler " + std::to_string(i));
  // Words whose indexed form and folded text differ: a Kelvin sign, an
  // umlaut the word index drops, joined and split words.
  put("k.md", "\u212Aelvin p\u00f6yoz snake_case a-4242 Garden-path");
  put("k2.md", "KELVIN poyoz gardenpath 4242");
  auto reader = open_reader(file).value();
  auto lengths = load_document_lengths(reader).value();
  auto vocabulary = load_vocabulary(reader).value();
  ASSERT_TRUE(vocabulary.complete);
  // Covers whole words, a prefix ("gard"), a substring ("arden") and a misspelling ("gardn"), so
  // later stages are ranked too.
  for (const char* q : {"garden", "garden notes", "gard", "arden path", "gardn", "notes x"}) {
    auto plain = search_index(reader, "/w", q, 20).value();
    SearchOptions options;
    // The options hold only a pointer, so the lengths must outlive the search.
    options.lengths = &lengths;
    auto kept = search_index(reader, "/w", q, 20, options).value();
    ASSERT_EQ(names(kept), names(plain)) << q;
    // Without this, two empty results would pass the loop below with nothing compared.
    ASSERT_FALSE(plain.empty()) << q;
    for (std::size_t i = 0; i < plain.size(); ++i)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(kept[i].score),
                std::bit_cast<std::uint64_t>(plain[i].score))
          << q << " " << plain[i].name;
  }
  // The registered function beside FTS5's own, row by row.
  for (auto [fts, ours] :
       {std::pair{"SELECT rowid, bm25(docs_fts, 10, 1) FROM docs_fts WHERE docs_fts MATCH ?1",
                  "SELECT rowid, lirn_bm25_word(docs_fts, 10, 1) FROM docs_fts WHERE docs_fts "
                  "MATCH ?1"}}) {
    for (const char* expr : {"\"garden\" OR \"notes\"", "name : \"garden\" *", "\"arden\""}) {
      const auto rows = [&](const char* sql) {
        std::vector<std::pair<std::int64_t, std::uint64_t>> out;
        auto stmt = reader.prepare(sql).value();
        stmt.bind(1, std::string_view(expr));
        while (stmt.step().value())
          out.emplace_back(stmt.column_int(0), std::bit_cast<std::uint64_t>(stmt.column_double(1)));
        return out;
      };
      auto expected = rows(fts);
      EXPECT_EQ(rows(ours), expected) << expr;
    }
  }
  // A search's ranking, which counts each phrase's documents from the rows
  // it matched, beside FTS5 ordering by its own bm25(), the limit cutting
  // through the matches.
  {
    const char* fts =
        "SELECT rowid, bm25(docs_fts, 10, 1) AS r FROM docs_fts WHERE docs_fts "
        "MATCH ?1 ORDER BY r, rowid LIMIT ?2";
    for (const char* expr :
         {"\"garden\" OR \"notes\"", "name : \"garden\" * OR name : \"n\" *", "\"arden\"",
          "\"garden\" * OR \"filler\" OR \"paths\"", "\"nowhere\""}) {
      // The 37 documents fit under 200, while 3 cuts through the larger results, where equal ranks
      // must be cut in rowid order.
      for (std::int64_t limit : {3, 200}) {
        std::vector<std::pair<std::int64_t, std::uint64_t>> expected, ours;
        auto stmt = reader.prepare(fts).value();
        stmt.bind(1, std::string_view(expr)).bind(2, limit);
        while (stmt.step().value())
          expected.emplace_back(stmt.column_int(0),
                                std::bit_cast<std::uint64_t>(stmt.column_double(1)));
        const auto ranked = ranked_matches(reader, expr, limit).value();
        for (auto [id, rank] : ranked) ours.emplace_back(id, std::bit_cast<std::uint64_t>(rank));
        EXPECT_EQ(ours, expected) << expr << " limit " << limit;
      }
    }
  }
  // The substring stage beside a trigram table that keeps positions, ranked
  // by FTS5's own bm25(): the same documents and ranks to the bit, overlapping
  // occurrences ("xxx" in a run of x) and folded capitals and umlauts
  // included.
  ASSERT_TRUE(writer.exec(
      "CREATE VIRTUAL TABLE ref_trigram USING fts5(name, body, tokenize = 'trigram');"
      "INSERT INTO ref_trigram (rowid, name, body) SELECT rowid, name, body FROM docs_fts;"));
  // A repeated term must weigh as it does in FTS5. "n-path" needs the hyphen in the text, while
  // "npath" is found only in "gardenpath", so joined and split words must not be confused.
  for (const Terms& terms : std::vector<Terms>{{"garden", "notes"},
                                               {"arden"},
                                               {"xxx", "garden"},
                                               {"ärten", "gar"},
                                               {"gardening", "gardening"},
                                               {"nowhere"},
                                               {"den", "path"},
                                               {"kelvin"},
                                               {"poyoz", "elvin"},
                                               {"snake_case", "4242"},
                                               {"n-path", "e_c"},
                                               {"npath", "zzzz"}}) {
    for (std::int64_t limit : {3, 200}) {
      std::vector<std::pair<std::int64_t, std::uint64_t>> expected, ours;
      auto ref = open_reader(file).value();
      // The rank column is bm25() with equal weights, so in this stage a name counts no more than
      // a body; the word queries above weigh them 10 to 1.
      auto stmt = ref.prepare(
                         "SELECT rowid, rank FROM ref_trigram WHERE ref_trigram MATCH ?1 "
                         "ORDER BY rank, rowid LIMIT ?2")
                      .value();
      stmt.bind(1, std::string_view(build_exact_expression(terms))).bind(2, limit);
      while (stmt.step().value())
        expected.emplace_back(stmt.column_int(0),
                              std::bit_cast<std::uint64_t>(stmt.column_double(1)));
      const DocumentLengths* no_lengths = nullptr;
      // Lengths and vocabulary are both optional. All four combinations must give one result, as
      // they may change only how much is read.
      for (const DocumentLengths* kept :
           {no_lengths, static_cast<const DocumentLengths*>(&lengths)}) {
        // Reading only the documents of the words holding the terms.
        const Vocabulary* unnarrowed = nullptr;
        for (const Vocabulary* narrowing :
             {unnarrowed, static_cast<const Vocabulary*>(&vocabulary)}) {
          ours.clear();
          const auto ranked = substring_matches(reader, terms, limit, kept, narrowing).value();
          for (auto [id, rank] : ranked) ours.emplace_back(id, std::bit_cast<std::uint64_t>(rank));
          EXPECT_EQ(ours, expected)
              << terms[0] << " limit " << limit << " narrowed " << (narrowing != nullptr);
        }
      }
    }
  }
  // Nothing below keeps the reference table up to date, so it goes before the documents change.
  ASSERT_TRUE(writer.exec("DROP TABLE ref_trigram"));

  // Changes: a longer body, a removal, a new document past the end.
  const std::int64_t removed = find_document_id(writer, "e.md").value().value();
  put("a.md", "garden garden and more words now");
  ASSERT_TRUE(remove_document(writer, "e.md"));
  put("z/new.md", "garden");
  auto ids = [&] {
    std::vector<std::int64_t> out;
    for (const char* rel : {"a.md", "z/new.md"})
      out.push_back(find_document_id(writer, rel).value().value());
    return out;
  }();
  ids.push_back(removed);
  // Works on a copy, so the old lengths remain for the last comparison.
  auto moved = lengths;
  auto conn = open_reader(file).value();
  // Gets just the three ids that changed: one rewritten, one new and one removed. The result must
  // equal a full load from the same connection.
  ASSERT_TRUE(refresh_document_lengths(conn, moved, ids));
  auto fresh = load_document_lengths(conn).value();
  EXPECT_EQ(moved.word, fresh.word);
  EXPECT_EQ(moved.trigram, fresh.trigram);
  // Shows that the changes did move the lengths, so the two equalities above prove something.
  EXPECT_NE(moved.word, lengths.word);
  // A word past the vocabulary's length limit could hold a term unseen.
  put("long.md", std::string(90, 'q') + "garden");
  auto later = open_reader(file).value();
  EXPECT_FALSE(load_vocabulary(later).value().complete);
}

// The substring stage takes a document's counts from the word index unless
// its word terms differ from its folded text; which documents those are
// follows every change of a name or a body, so the ranks stay those of
// reading every candidate's text.
TEST_F(Search, SubstringCountsFollowChangesOfFolding) {
  put("plain.md", "a cafe and a naive cafe owner");
  put("other.md", "nothing of the kind, cafeteria");
  for (int i = 0; i < 8; ++i) put("f" + std::to_string(i) + ".md", "filler words");
  // Ranks each set of terms twice, first by reading the candidates' text and then with the
  // vocabulary, which allows counting from the word index. Reader and vocabulary are opened anew
  // at each step, so they match the last write.
  const auto same_as_reading = [&](const std::string& step) {
    auto reader = open_reader(file).value();
    const auto vocabulary = load_vocabulary(reader).value();
    for (const Terms& terms : std::vector<Terms>{{"cafe"}, {"afe", "ive"}, {"aiv"}, {"lain"}}) {
      std::vector<std::pair<std::int64_t, std::uint64_t>> expected, ours;
      const auto read = substring_matches(reader, terms, 50).value();
      for (auto [id, rank] : read) expected.emplace_back(id, std::bit_cast<std::uint64_t>(rank));
      const auto counted = substring_matches(reader, terms, 50, nullptr, &vocabulary).value();
      for (auto [id, rank] : counted) ours.emplace_back(id, std::bit_cast<std::uint64_t>(rank));
      EXPECT_EQ(ours, expected) << step << ": " << terms[0];
      // "cafeteria" in the other document keeps this term present at every step, even after
      // plain.md is removed, so the comparison is never between two empty lists.
      if (terms[0] == "cafe") {
        EXPECT_FALSE(expected.empty()) << step;
      }
    }
  };
  same_as_reading("plain");
  // The word index drops the accents and would count "cafe" twice here, while the text contains it
  // once; "aiv" would be counted although the text has "aïv".
  put("plain.md", "a caf\u00e9 and a na\u00efve cafe owner");
  same_as_reading("accented body");
  put("plain.md", "a cafe and a naive cafe owner, again");
  same_as_reading("plain again");
  // Only the name changes here, so the record of differing documents must follow a rename as well
  // as a new body.
  ASSERT_TRUE(rename_path(writer, "other.md", "na\u00efve caf\u00e9.md"));
  same_as_reading("accented name");
  ASSERT_TRUE(rename_path(writer, "na\u00efve caf\u00e9.md", "plain2.md"));
  same_as_reading("plain name");
  ASSERT_TRUE(remove_document(writer, "plain.md"));
  same_as_reading("removed");
}

// JSON has no NaN, so such a score is written as null, as is an absent snippet. Quotes in a path
// are escaped, and an empty list is "[]".
TEST(SearchJson, HitsAndNonFiniteScore) {
  std::vector<SearchHit> hits{{"/w/a.md", "a.md", std::nullopt, {"x", "y"}, NAN},
                              {"/w/b \"q\".md", "b.md", "line", {}, 1.5}};
  EXPECT_EQ(
      serialize_search_hits(hits),
      R"([{"path":"/w/a.md","name":"a.md","snippet":null,"matchedTerms":["x","y"],"score":null},)"
      R"({"path":"/w/b \"q\".md","name":"b.md","snippet":"line","matchedTerms":[],"score":1.5}])");
  EXPECT_EQ(serialize_search_hits({}), "[]");
  EXPECT_EQ(serialize_backlinks({{"/w/a.md", "see [[b]]"}}),
            R"([{"sourceFile":"/w/a.md","sourceLine":"see [[b]]"}])");
}

// A capital sigma becomes ς at the end of a word and σ elsewhere, so lowercasing must look at
// neighbouring letters and cannot go character by character.
TEST(LowerText, FullMappingAndFinalSigma) {
  EXPECT_EQ(to_lower_text("ΟΔΟΣ ΣΑ"), "οδος σα");
  EXPECT_EQ(to_lower_text("İSTANBUL Ǆ"), "i\u0307stanbul ǆ");
  // Trims the ideographic space, the no-break space and the newline at the ends and leaves the
  // inner space alone.
  EXPECT_EQ(trim_unicode("\u3000 a b\u00A0\n"), "a b");
  // The literal is split because "b" would otherwise be read as part of the hex escape. The
  // cut-off sequence of two bytes at the end gives one replacement character, not two.
  EXPECT_EQ(utf8_lossy("a\xff"
                       "b\xe2\x82"),
            "a\uFFFDb\uFFFD");
}

}  // namespace
}  // namespace lirn::workspace_index::test
