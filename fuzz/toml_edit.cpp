// `config set` on any document, key and value: DOCUMENT \0 KEY \0 VALUE, the
// key cut at dots as the command line does. An edit either fails with an Error
// or yields a document holding the value at the key.
#include "config/toml_edit.hpp"

#include <cstdlib>
#include <string>

#include "error.hpp"
#include "fuzz.hpp"
#include "text/toml_text.hpp"

using namespace corvane_ai;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto input = fuzz::parts(fuzz::text_of(data, size), 3);
  std::vector<std::string> key;
  std::size_t start = 0;
  while (true) {
    auto dot = input[1].find('.', start);
    key.emplace_back(input[1].substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // A boolean for an empty value, to reach both kinds.
  config::toml_edit::Value value = input[2].empty()
                                       ? config::toml_edit::Value(true)
                                       : config::toml_edit::Value(std::string(input[2]));
  std::string edited;
  try {
    config::toml_edit::Document document{std::string(input[0])};
    document.set(key, value);
    edited = document.text();
  } catch (const Error&) {
    return 0;
  }
  std::string_view body = edited;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  auto root = text::toml_text::parse(body);
  const auto* node = text::toml_text::node_at(root, key);
  if (node == nullptr) std::abort();
  if (const auto* flag = std::get_if<bool>(&value)) {
    if (!node->is_boolean() || node->as_boolean()->get() != *flag) std::abort();
  } else if (!node->is_string() || node->as_string()->get() != std::get<std::string>(value)) {
    std::abort();
  }
  return 0;
}
