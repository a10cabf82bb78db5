/*
 * Turns command line values into text, paths and FileInput records, and sends results to a file or
 * standard output. Text read from files and streams passes through `checked_text`, so bytes that
 * are not UTF-8 become an Error; only `read_bytes` skips that check. `InputStream::open` and
 * `OutputStream::check` report a bad path early, through the same helper, before anything is read
 * or written. From then on an input holds its open descriptor, while an output keeps only its name
 * and `write` resolves the path again.
 */
#include "inputs/inputs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <unistd.h>

#include "error.hpp"
#include "system/atomic_file.hpp"
#include "system/file.hpp"
#include "system/paths.hpp"
#include "text/utf8.hpp"

namespace corvane_ai::inputs {

namespace {

constexpr int k_stdin = 0;

std::filesystem::path from_working_directory(const std::filesystem::path& path) {
  if (path.is_absolute()) return path;
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  if (error) throw Error("Current directory could not be determined");
  return cwd / path;
}

void require_utf8(const std::string& value) {
  if (!text::is_valid_utf8(value)) throw Error("invalid UTF-8 was detected");
}

// `error` is an errno value, taken from the failed open or from system::write_problem.
[[noreturn]] void cannot_open(std::string_view option, const std::string& value, int error) {
  throw Error(fmt::format("Invalid value for {}: Could not open {}: {}", option,
                          system::display_path(system::path_from_utf8(value)),
                          std::strerror(error)));
}

}  // namespace

std::string checked_text(std::string text) {
  if (!text::is_valid_utf8(text)) throw Error("stream did not contain valid UTF-8");
  return text;
}

std::string read_text_file(const std::filesystem::path& path) {
  return checked_text(system::read_file(path));
}

// The limit of 10 << 20 is 10,485,760 bytes; `read_text_file`, which serves "@path" values, passes
// no such limit.
std::string read_input_file(const std::filesystem::path& path) {
  return checked_text(system::read_regular_file(path, k_max_input_file_size));
}

types::FileInput file_input_from_path(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(path, error);
  if (error) throw Error(error.message());
  types::FileInput input;
  input.body = read_input_file(canonical);
  input.language = types::infer_language(canonical);
  std::filesystem::path name = canonical;
  // An unknown working directory is no failure here: the file then keeps its absolute canonical
  // name.
  auto cwd = std::filesystem::current_path(error);
  if (!error) {
    auto [cwd_end, path_end] =
        std::mismatch(cwd.begin(), cwd.end(), canonical.begin(), canonical.end());
    if (cwd_end == cwd.end() && path_end != canonical.end()) {
      name = canonical.lexically_relative(cwd);
    }
  }
  input.filename = system::utf8_path(name);
  return input;
}

std::string text_or_file(const std::string& value) {
  require_utf8(value);
  // Text that itself begins with "@" cannot be given directly, as the rest is taken for a path.
  if (!value.starts_with('@')) return value;
  return read_text_file(from_working_directory(system::path_from_utf8(value.substr(1))));
}

std::filesystem::path path_with_at_prefix(const std::string& value) {
  require_utf8(value);
  if (!value.starts_with('@')) return system::path_from_utf8(value);
  return from_working_directory(system::path_from_utf8(value.substr(1)));
}

// Owns the descriptor for all copies of an InputStream: the last copy to go closes the file.
// Standard input is left open, since the process owns it and not the stream.
struct InputStream::Descriptor {
  int fd;
  ~Descriptor() {
    if (fd != k_stdin) ::close(fd);
  }
};

InputStream InputStream::open(std::string_view option, const std::string& value) {
  InputStream stream;
  stream.m_name = value;
  int fd = k_stdin;
  if (value != "-") {
    fd = system::open_for_reading(system::path_from_utf8(value));
    if (fd < 0) cannot_open(option, value, errno);
  }
  // Built in place: a temporary Descriptor would close the file on its way out.
  stream.m_descriptor.reset(new Descriptor{fd});
  return stream;
}

std::string InputStream::read_text() const {
  return checked_text(system::read_all(m_descriptor->fd));
}

system::FileContent InputStream::read_bytes() const {
  return system::FileContent(m_descriptor->fd);
}

OutputStream OutputStream::check(std::string_view option, const std::string& value) {
  if (value != "-") {
    // Zero means the file can be written; any other result is the errno value to report.
    if (int problem = system::write_problem(system::path_from_utf8(value)); problem != 0)
      cannot_open(option, value, problem);
  }
  OutputStream stream;
  stream.m_name = value;
  return stream;
}

void OutputStream::write(std::string_view text, terminal::Sink& standard_output,
                         const system::LockWait& wait) const {
  // `wait` plays no part for standard output; it matters only for the file below.
  if (is_standard_output()) {
    // A person reads the text; a file or a program gets it exact.
    standard_output.write(standard_output.terminal() ? text::terminal_safe(text)
                                                     : std::string(text));
    return;
  }
  auto path = system::path_from_utf8(m_name);
  with_context("Failed to write " + system::display_path(path),
               [&] { system::write_output_file(path, text, wait); });
}

types::FileInput file_input_from_stream(const InputStream& stream) {
  return {stream.name(), stream.read_text(), types::infer_language(stream.name())};
}

std::vector<types::FileInput> readable_file_inputs(const std::vector<InputStream>& streams) {
  std::vector<types::FileInput> files;
  for (const auto& stream : streams) {
    // Only an Error drops a stream; other exceptions, such as std::bad_alloc, still reach the
    // caller. If the second of three streams is not UTF-8, the first and third are returned.
    try {
      files.push_back(file_input_from_stream(stream));
    } catch (const Error&) {
    }
  }
  return files;
}

}  // namespace corvane_ai::inputs
