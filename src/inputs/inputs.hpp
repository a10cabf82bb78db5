#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/file.hpp"
#include "system/lock_wait.hpp"
#include "terminal/sink.hpp"
#include "types/file_input.hpp"

// How generate and review take source text from the command line: text with
// an "@path" file shorthand, paths with an "@" prefix, input and output
// streams (a path or "-"), and FileInput records made from them.
namespace corvane_ai::inputs {

// The text itself, once it is known to be UTF-8; throws "stream did not
// contain valid UTF-8" otherwise.
std::string checked_text(std::string text);

// The most a file named as an input (review --test, a configuration's
// template and instructions files) may hold: each is sent whole in one
// request.
inline constexpr std::size_t k_max_input_file_size = std::size_t{10} << 20;

// Reads a file whole as UTF-8 text. Throws an Error with the system's reason,
// or "stream did not contain valid UTF-8".
std::string read_text_file(const std::filesystem::path& path);

// Reads a named input file whole as UTF-8 text: a regular file of at most
// k_max_input_file_size bytes, as system::read_regular_file reads it (a FIFO
// never blocks). Throws an Error with the reason.
std::string read_input_file(const std::filesystem::path& path);

// Reads a file on disk into a FileInput: its canonical name relative to the
// working directory when below it, its text (read as read_input_file does),
// and the language its extension implies. Throws an Error when the file
// cannot be resolved or read.
types::FileInput file_input_from_path(const std::filesystem::path& path);

// The value of a text option: "@path" stands for the file's text, anything
// else is the text itself. Throws an Error with the reason when the value is
// not UTF-8 or the file cannot be read.
std::string text_or_file(const std::string& value);

// The value of a path option that may carry a leading "@". Nothing is read.
// Throws an Error with the reason when the value is not UTF-8 or the current
// directory is needed and unknown.
std::filesystem::path path_with_at_prefix(const std::string& value);

// An input named on the command line: a file opened while the command line is
// parsed, or standard input for "-".
class InputStream {
 public:
  // Throws an Error "Invalid value for <option>: Could not open <value>: <reason>".
  static InputStream open(std::string_view option, const std::string& value);

  // The value as written on the command line ("-" for standard input).
  const std::string& name() const { return m_name; }
  // Reads the rest of the stream as UTF-8 text.
  std::string read_text() const;
  // Reads the rest of the stream unchecked, for a reader that checks the
  // encoding as it parses (an OpenAPI document) and need not pay twice; a
  // file is mapped, not copied.
  system::FileContent read_bytes() const;

 private:
  struct Descriptor;
  std::string m_name;
  std::shared_ptr<Descriptor> m_descriptor;
};

// An output named on the command line: a file, or standard output for "-".
// The file is checked while the command line is parsed and only touched by
// `write`, so a run that fails earlier leaves it as it was.
class OutputStream {
 public:
  // Checks that the file can be written (or created) without changing
  // anything. Throws an Error like InputStream::open.
  static OutputStream check(std::string_view option, const std::string& value);

  const std::string& name() const { return m_name; }
  bool is_standard_output() const { return m_name == "-"; }
  // Replaces the file's content with `text` as system::write_output_file does
  // (whole or not at all for a regular file; devices and FIFOs are written
  // in place), or writes it to `standard_output`: exact, or with its controls
  // escaped (text::terminal_safe) when that is a terminal. Another writer's
  // turn of the file is waited for as `wait` says.
  void write(std::string_view text, terminal::Sink& standard_output,
             const system::LockWait& wait) const;

 private:
  std::string m_name;
};

// A FileInput from an input stream: named as written, language from that name.
// Throws an Error when the stream cannot be read as UTF-8 text.
types::FileInput file_input_from_stream(const InputStream& stream);

// The readable streams as FileInputs, in order. An unreadable one is left out
// on purpose: code inputs only add context, and one bad file must not stop
// the others from being used.
std::vector<types::FileInput> readable_file_inputs(const std::vector<InputStream>& streams);

}  // namespace corvane_ai::inputs
