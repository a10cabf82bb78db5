#pragma once

#include <string>
#include <string_view>

#include "error.hpp"
#include "system/file.hpp"

namespace corvane_ai::documents {

// Validates JSON text and removes insignificant whitespace in one pass,
// streaming from tokens to text without building a tree. Numbers stay
// exactly as written; strings come out escaped the way append_json_string
// escapes, whatever escapes the source used. Throws an Error with the
// problem and its line and column. `read_past` hears every megabyte or so
// how far the reading has got.
std::string minify_json(std::string_view text, const system::ReadPast& read_past = {});

// What minify_json throws for text nested deeper than it reads, which no
// other reader of the same text need try.
class JsonTooDeep : public Error {
 public:
  using Error::Error;
};

}  // namespace corvane_ai::documents
