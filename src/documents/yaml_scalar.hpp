#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane_ai::documents::yaml {

// The values of YAML scalars, read from their source text as YAML 1.2 reads
// them: the parser only says where each scalar lies and in which style. Each
// returns a view of the value: of the source itself where the value is the
// text as written (most keys and words), else of `scratch`, which it
// overwrites.

// A plain scalar, from its first to its last character.
std::string_view plain_scalar(std::string_view source, std::string& scratch);

// A single-quoted scalar between its quotes.
std::string_view single_quoted_scalar(std::string_view inner, std::string& scratch);

// A double-quoted scalar between its quotes. Throws an Error for an escape
// that has no meaning or names no Unicode scalar value.
std::string_view double_quoted_scalar(std::string_view inner, std::string& scratch);

struct BlockHeader {
  enum class Chomp { Clip, Strip, Keep };
  bool folded = false;
  Chomp chomp = Chomp::Clip;
  int indent = 0;  // the indentation indicator; 0: found from the content
};

// The header that starts at `text` (at `|` or `>`).
BlockHeader block_header(std::string_view text);

// Where the header of a block scalar lies in `text`, searched from `from`
// (just past what precedes it: a key, an indicator, properties) up to the
// scalar's first content line `content_start`; npos if none is there.
std::size_t find_block_header(std::string_view text, std::size_t from, std::size_t content_start);

// A literal or folded scalar: `content` runs from the start of its first line
// after the header to where the next node's line begins. `parent_indent` is
// the indentation of the collection it belongs to, -1 at the top;
// `ends_text` whether the text ends with it.
std::string_view block_scalar(std::string_view content, const BlockHeader& header,
                              int parent_indent, bool ends_text, std::string& scratch);

}  // namespace corvane_ai::documents::yaml
