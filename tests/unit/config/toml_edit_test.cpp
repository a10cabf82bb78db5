/*
 * Checks that setting one key in TOML text changes that key and leaves the surrounding bytes
 * alone. The example tests compare whole output strings for replacement, insertion, new tables,
 * dotted and inline forms, line endings and refusals. The property test at the end takes table and
 * leaf paths from sample documents, derives further paths from them and passes them to check_set.
 * That helper compares the edited text with a toml++ table changed in memory, then compares the
 * bytes themselves.
 */
#include "config/toml_edit.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error.hpp"
#include "text/toml_text.hpp"

namespace corvane_ai::config::toml_edit {
namespace {

using Path = std::vector<std::string>;

constexpr std::string_view k_bom = "\xEF\xBB\xBF";

// Each call parses the text afresh, so passing a result back in also proves that the edited text
// is still accepted. An Error from either step reaches the caller.
std::string set(const std::string& text, const Path& path, const Value& value) {
  Document document(text);
  document.set(path, value);
  return document.text();
}

// The view returned points into the caller's text, which must outlive it. Text shorter than the
// mark is fine, since substr clips at the end.
std::string_view without_bom(std::string_view text) {
  if (text.substr(0, k_bom.size()) == k_bom) text.remove_prefix(k_bom.size());
  return text;
}

toml::table parsed(std::string_view text) { return text::toml_text::parse(without_bom(text)); }

TEST(TomlEdit, ReplacesAValueWhereItStandsAndKeepsItsComment) {
  EXPECT_EQ(set("# head\n[broker]  # b\nbase-url   =  'old'   # keep\nx = 1\n",
                {"broker", "base-url"}, std::string("new")),
            "# head\n[broker]  # b\nbase-url   =  \"new\"   # keep\nx = 1\n");
  EXPECT_EQ(set("[a]\nk = 1 # c\n", {"a", "k"}, std::int64_t{25}), "[a]\nk = 25 # c\n");
}

TEST(TomlEdit, AppendsANewKeyAfterTheLastKeyOfItsTable) {
  const std::string text =
      "[broker]\nbase-url = \"u\" # c\n\n# about pact\n[pact]\nplugin-dir = \"p\"\n";
  // The new key goes directly under base-url, before the blank line, so the comment about pact
  // stays with its table.
  EXPECT_EQ(set(text, {"broker", "token"}, std::string("t")),
            "[broker]\nbase-url = \"u\" # c\ntoken = \"t\"\n\n# about pact\n[pact]\nplugin-dir = "
            "\"p\"\n");
  // A table with no keys yet gets the key right under its header.
  EXPECT_EQ(set("[a]\n\n[b]\n", {"a", "k"}, true), "[a]\nk = true\n\n[b]\n");
  // The header has no line end here, so the edit has to supply one before the key as well as after
  // it.
  EXPECT_EQ(set("[a]", {"a", "k"}, true), "[a]\nk = true\n");
  EXPECT_EQ(set("[a]\nx = 1\n", {"a", "k"}, std::int64_t{10}), "[a]\nx = 1\nk = 10\n");
}

TEST(TomlEdit, CreatesMissingTablesAsAHeaderAtTheEnd) {
  EXPECT_EQ(set("", {"broker", "base-url"}, std::string("u")), "[broker]\nbase-url = \"u\"\n");
  EXPECT_EQ(set("[broker]\nbase-url = \"u\"", {"broker", "auth", "token"}, std::string("t")),
            "[broker]\nbase-url = \"u\"\n\n[broker.auth]\ntoken = \"t\"\n");
  // A table only implied by a sub-table's header gets a header of its own.
  EXPECT_EQ(set("[corvane.ai]\nroot-path = \"/\"\n", {"corvane", "native-tls"}, false),
            "[corvane.ai]\nroot-path = \"/\"\n\n[corvane]\nnative-tls = false\n");
}

TEST(TomlEdit, ExtendsDottedAndInlineTablesInTheirOwnForm) {
  // broker exists only through a dotted key, so the new line repeats that prefix and follows the
  // last broker line, ahead of other = 1.
  EXPECT_EQ(set("broker.base-url = \"u\" # c\nother = 1\n\n[pact]\n", {"broker", "auth", "token"},
                std::string("t")),
            "broker.base-url = \"u\" # c\nbroker.auth.token = \"t\"\nother = 1\n\n[pact]\n");
  EXPECT_EQ(set("[broker]\nauth = { username = \"u\" }  # c\n", {"broker", "auth", "password"},
                std::string("p")),
            "[broker]\nauth = { username = \"u\", password = \"p\" }  # c\n");
  // An empty inline table gains a space inside each brace and no comma.
  EXPECT_EQ(set("auth = {}\n", {"auth", "token"}, std::string("t")), "auth = { token = \"t\" }\n");
  EXPECT_EQ(set("c = { ai.root-path = \"/\" }\n", {"c", "ai", "template"}, std::string("x")),
            "c = { ai.root-path = \"/\", ai.template = \"x\" }\n");
}

TEST(TomlEdit, KeepsBomAndCrlf) {
  std::string text = std::string(k_bom) + "[a]\r\nx = 1\r\n";
  EXPECT_EQ(set(text, {"a", "y"}, std::string("v")),
            std::string(k_bom) + "[a]\r\nx = 1\r\ny = \"v\"\r\n");
  // The edit adds a blank line, a header and a key line, and each must end in CRLF like the text
  // around it.
  EXPECT_EQ(set(text, {"b", "y"}, true),
            std::string(k_bom) + "[a]\r\nx = 1\r\n\r\n[b]\r\ny = true\r\n");
}

TEST(TomlEdit, QuotesKeysAndEscapesValues) {
  // A key with a space and an empty key cannot be written bare in TOML, so both are quoted while c
  // is not. U+0001 has no short escape and takes the four-digit form.
  EXPECT_EQ(set("", {"a b", "", "c"}, std::string("q\"\\\n\x01")),
            "[\"a b\".\"\"]\nc = \"q\\\"\\\\\\n\\u0001\"\n");
}

TEST(TomlEdit, RefusesToGoThroughOrOverwriteWhatIsNotAValue) {
  const std::string text = "[broker]\nbase-url = \"u\"\n[[servers]]\nname = \"a\"\n";
  struct Case {
    Path path;
    std::string message;
  };
  // The first two paths fail on the way down and the last two at their end; only the latter
  // messages name the key.
  for (const auto& c : std::vector<Case>{
           {{"broker", "base-url", "x"}, "key must be a table"},
           {{"servers", "name"}, "key must be a table"},
           {{"broker"}, "key broker holds a table and cannot be set to a value"},
           {{"servers"}, "key servers holds a table and cannot be set to a value"},
       }) {
    Document document(text);
    try {
      document.set(c.path, std::string("v"));
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), c.message);
    }
    // A refused edit must leave the document exactly as it was.
    EXPECT_EQ(document.text(), text);
  }
}

// Large documents: many tables (with lines inside values that look like
// headers) and one long line of many values with multi-byte text, where each
// value is found by its position among thousands.
TEST(TomlEdit, FindsItsPlaceInLargeDocuments) {
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    // The lines [1], and [x] belong to an array and a multi-line string. Taken for headers, they
    // would end the table early and misplace the added key.
    text += "[t" + std::to_string(i) +
            "]\nname = \"v\"\nlist = [\n[1],\n]\ntext = \"\"\"\n[x]\n\"\"\"\n";
  }
  auto expected = text;
  // t1999 ends where [t2000] starts, so this is the place after its last line.
  expected.insert(expected.find("[t2000]"), "added = true\n");
  EXPECT_EQ(set(text, {"t1999", "added"}, true), expected);
  EXPECT_EQ(set(text, {"t2999", "added"}, true), text + "added = true\n");

  std::string line = "big = { ";
  for (int i = 0; i < 1000; ++i) {
    // Each value holds a two-byte letter and a four-byte emoji, so for every value passed, a
    // column counted in code points falls 1 + 3 = 4 further behind the byte offset.
    line += (i == 0 ? "" : ", ") + std::string("k") + std::to_string(i) + " = \"\u00e9\U0001F600\"";
  }
  line += " } # \u00e9\n";
  for (int i : {0, 63, 64, 500, 999}) {
    auto key = "k" + std::to_string(i) + " = ";
    auto at = line.find(key + "\"") + key.size();
    auto changed = line;
    changed.replace(at, std::string("\"\u00e9\U0001F600\"").size(), "\"new\"");
    EXPECT_EQ(set(line, {"big", "k" + std::to_string(i)}, std::string("new")), changed) << i;
  }
  auto appended = line;
  appended.insert(appended.rfind(" } #"), ", k1000 = true");
  EXPECT_EQ(set(line, {"big", "k1000"}, true), appended);
}

TEST(TomlEdit, RejectsTextThatIsNotToml) {
  try {
    Document document("a = \n");
    ADD_FAILURE();
  } catch (const Error& error) {
    // The letter, two spaces and the equals sign fill columns 1 to 4, so the line feed found in
    // place of a value is at column 5.
    EXPECT_EQ(error.message(),
              "Error while parsing key-value pair: expected value, saw '\\n' (line 1, column 5)");
  }
}

// ---- Property: after any set, the text reads as the old document plus the
// new value, and no byte outside the edited value or the inserted text moved.

const std::vector<std::string> k_documents = {
    "",
    "# only a comment",
    "# leading comment\n\n  [pact]   # table comment\nplugin-dir   =   '/opt/plugins'    # "
    "trailing\n\tdo-not-track=false\n\n# between tables\n\n[broker]\nbase-url = "
    "\"https://a.example\"  \nauth = {token='abc'}\n# trailing comment\n",
    "broker.base-url = \"x\"\nbroker.auth.username = \"u\" # c\ncorvane.ai.root-path = "
    "\"/r\"\n\n[other]\na.b.c = 1\nd = 2 # d\n",
    "corvane = { native-tls = true, ai = { root-path = \"/x\" } }\nauth = {}\nspaced = {   }\n",
    "[[servers]]\nname = \"a\"\n[[servers]]\nname = \"b\"\n[servers.meta]\nk = 1\n\n[broker]\n"
    "base-url = \"b\"\n",
    "\xEF\xBB\xBF[pact]\r\ndata-home = \"/d\"\r\n\r\n[broker]\r\nbase-url = \"u\"\r\n",
    "[pact]\nnotes = \"\"\"\n[not-a-header]\n\"\"\"\nlist = [\n  [1, 2],\n  [3],\n]\n"
    "raw = '''\n[[nor-this]]'''\n[broker]\nx = 1",
    "[corvane.ai]\nroot-path = \"/x\"\n[a.b.c]\nd = 1\n",
    "[\"odd key\"]\n\"quoted.key\" = 1\n'lit' = 2\n[ \"sp ace\" . inner ]\nv = 3\n",
    "name = \"é日本\"  # ü\nother = 'ß' # 💡\n[t]\nk = \"ö\"\n",
    "[a.b]\nx = 1\n[a]\ny = 2\n",
    "\t[tabbed]\n\t\tkey\t=\t\"v\"\t# tab\n  [ spaced . header ]  # c\nw = 0.5\n"
    "when = 1979-05-27T07:32:00Z\n",
    "top = 1\n\n\n[x]\n",
};

// Byte offset of a toml++ source position (columns count code points).
std::size_t offset_of(std::string_view text, const toml::source_position& position) {
  std::size_t at = 0;
  for (auto line = position.line; line > 1; --line) at = text.find('\n', at) + 1;
  for (auto column = position.column; column > 1; --column) {
    // One step covers a whole code point: its first byte, then the continuation bytes of the form
    // 10xxxxxx.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

// Walks depth first with one shared path used as a stack, so at has its starting content again on
// return. A table is recorded before its contents, the root as an empty path. Arrays, including
// arrays of tables, count as leaves and are not entered.
void collect_paths(const toml::table& table, Path& at, std::vector<Path>& tables,
                   std::vector<Path>& leaves) {
  tables.push_back(at);
  for (const auto& [key, value] : table) {
    at.emplace_back(key.str());
    if (const auto* inner = value.as_table()) {
      collect_paths(*inner, at, tables, leaves);
    } else {
      leaves.push_back(at);
    }
    at.pop_back();
  }
}

toml::table with_value(toml::table root, const Path& path, const Value& value) {
  toml::table* table = &root;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    // emplace returns an existing entry untouched, so this line both follows present tables and
    // creates absent ones. as_table gives null for other nodes, so the path must be one the editor
    // has accepted.
    table = table->emplace<toml::table>(path[i]).first->second.as_table();
  }
  std::visit([&](const auto& leaf) { table->insert_or_assign(path.back(), leaf); }, value);
  return root;
}

void check_set(const std::string& text, const Path& path, const Value& value) {
  SCOPED_TRACE(testing::Message() << "document:\n"
                                  << text << "\nkey: " << testing::PrintToString(path));
  // before owns the node that existing points to, so it must stay alive and unchanged until the
  // source positions are read below.
  auto before = parsed(text);
  const toml::node* existing = text::toml_text::node_at(before, path);
  std::string after;
  try {
    after = set(text, path, value);
  } catch (const Error& error) {
    // Only a path through a value, or onto a table that is not inline, is refused.
    bool through_value = false;
    for (std::size_t i = 1; i < path.size(); ++i) {
      const auto* node = text::toml_text::node_at(before, Path(path.begin(), path.begin() + i));
      // Past the first missing node nothing can stand in the way.
      if (node == nullptr) break;
      through_value = through_value || !node->is_table();
    }
    bool onto_block =
        existing != nullptr && ((existing->is_table() && !existing->as_table()->is_inline()) ||
                                existing->is_array_of_tables());
    EXPECT_TRUE(through_value || onto_block) << error.message();
    return;
  }
  EXPECT_EQ(parsed(after), with_value(before, path, value));
  // parsed strips the mark, so the comparison above would not notice if the edit lost or added
  // one.
  EXPECT_EQ(after.substr(0, k_bom.size()) == k_bom, text.substr(0, k_bom.size()) == k_bom);
  if (text.find("\r\n") != std::string::npos) {
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (after[i] == '\n') {
        EXPECT_EQ(after[i - 1], '\r') << "bare line feed at " << i;
      }
    }
  }

  if (after == text) return;  // the key already held that value
  // The changed span is what lies between the common start and end. For k = 1 turned into k = 25
  // the prefix is 4 bytes, and one old byte gives way to two new ones.
  std::size_t prefix = 0;
  while (prefix < text.size() && prefix < after.size() && text[prefix] == after[prefix]) ++prefix;
  std::size_t suffix = 0;
  // Counting prefix in the bound keeps both parts from overlapping. From aa to aaa the prefix is 2
  // and the suffix must stay 0, or removed_end would fall below removed_begin.
  while (suffix + prefix < text.size() && suffix + prefix < after.size() &&
         text[text.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  std::size_t removed_begin = prefix;
  std::size_t removed_end = text.size() - suffix;
  if (existing != nullptr) {
    // Only bytes of the old value were replaced.
    std::size_t bom = text.size() - without_bom(text).size();
    auto body = without_bom(text);
    // The positions were taken in the text without its mark, so they are shifted back by 0 or 3
    // bytes.
    std::size_t value_begin = bom + offset_of(body, existing->source().begin);
    std::size_t value_end = bom + offset_of(body, existing->source().end);
    // These are bounds and not equalities, because old and new value may share bytes, such as
    // their quotes.
    EXPECT_GE(removed_begin, value_begin);
    EXPECT_LE(removed_end, value_end);
  } else {
    // Pure insertion: nothing of the old text is gone.
    EXPECT_EQ(removed_begin, removed_end);
    auto inserted = after.substr(prefix, after.size() - suffix - prefix);
    // No tested key or value contains a #, so one here would mean that comment text had been
    // copied.
    EXPECT_EQ(inserted.find('#'), std::string::npos);
  }
}

TEST(TomlEditProperty, EverySetAddsExactlyTheValueAndKeepsAllOtherBytes) {
  const std::vector<Value> values = {std::string("new \"value\" \\ é"), true, std::int64_t{42}};
  for (const auto& text : k_documents) {
    std::vector<Path> tables;
    std::vector<Path> leaves;
    Path at;
    collect_paths(parsed(text), at, tables, leaves);
    std::vector<Path> keys = leaves;
    for (const auto& table : tables) {
      for (const Path& tail : std::vector<Path>{{"fresh-key"}, {"new table", "deep", "k"}}) {
        Path key = table;
        key.insert(key.end(), tail.begin(), tail.end());
        keys.push_back(key);
      }
      // The root's empty path names no key, and with_value needs a last element.
      if (!table.empty()) keys.push_back(table);
    }
    for (const auto& leaf : leaves) {
      Path key = leaf;
      key.push_back("under-a-value");
      keys.push_back(key);
    }
    for (const auto& key : keys) {
      for (const auto& value : values) {
        check_set(text, key, value);
        // The edited text must take a further edit of the same key.
        std::string once;
        try {
          once = set(text, key, value);
        } catch (const Error&) {
          continue;
        }
        // The key now holds a value written by the first edit, so this call checks the replacement
        // branch.
        check_set(once, key, std::string("again"));
      }
    }
  }
}

}  // namespace
}  // namespace corvane_ai::config::toml_edit
