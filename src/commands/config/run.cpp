/*
 * Carries out the `config` command: reads one value, sets one, lists them, or trusts and untrusts
 * the local file. run() wraps the context in a Loaded and visits the chosen action; get() and
 * list() turn a scope into a source, load it and render a TOML table as text, JSON or TOML. set()
 * keeps a strict order: check the value, pick a file, make sure it opens for writing, take the
 * replacement, read, edit, commit, then renew trust. Trust is tied to a hash of the file, so an
 * edit has to record it anew.
 */
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "commands/config/config.hpp"
#include "config/config.hpp"
#include "config/keys.hpp"
#include "config/source.hpp"
#include "config/to_toml.hpp"
#include "config/toml_edit.hpp"
#include "config/trust.hpp"
#include "error.hpp"
#include "inputs/inputs.hpp"
#include "logging/logging.hpp"
#include "service/api_client.hpp"
#include "system/atomic_file.hpp"
#include "system/paths.hpp"
#include "text/sha256.hpp"
#include "text/toml_text.hpp"
#include "text/utf8.hpp"

namespace corvane_ai::commands::config {

namespace {

namespace cfg = ::corvane_ai::config;
namespace fs = std::filesystem;
namespace toml_text = text::toml_text;

constexpr const char* k_log = "corvane_ai::commands::config";
constexpr const char* k_unset = "<unset>";

// What `config` works on: the layers as loaded, merged, before the global
// options change them.
struct Loaded {
  // Held by reference, so a Loaded must not outlive the context it was built from.
  const Context& ctx;
  cfg::Config config;

  explicit Loaded(const Context& context) : ctx(context), config(cfg::merged(context.layers)) {
    // The settings come from the run's own configuration rather than the merged layers, because
    // config_file_option() has to see the file given by --config-file.
    config.settings = context.config.settings;
  }

  void print(std::string_view text) const { ctx.printer().write(text); }
  std::optional<fs::path> config_file_option() const {
    return config.settings ? config.settings->config_file : std::nullopt;
  }
};

// Effective leaves the switch and meets the return below it. For the other scopes the lookup
// decides which file is meant; Environment and Effective have no path.
cfg::Source selected_source(Scope scope, const Loaded& loaded) {
  switch (scope) {
    case Scope::Local:
      return cfg::local_lookup(loaded.ctx);
    case Scope::User:
      return cfg::user_lookup(loaded.ctx.env);
    case Scope::Explicit:
      return cfg::explicit_lookup(loaded.config_file_option());
    case Scope::Environment:
      return {cfg::Source::Kind::Environment, {}};
    case Scope::Effective:
      break;
  }
  return {cfg::Source::Kind::Effective, {}};
}

// The effective configuration is the one the run loaded, with the file given
// by --config-file, as for every other command.
cfg::Config load_selected(const cfg::Source& source, const Loaded& loaded) {
  if (source.kind == cfg::Source::Kind::Effective) return loaded.config;
  return cfg::load(source, loaded.ctx.env);
}

// Splits at each dot: "a.b" gives {"a", "b"}, and a key without a dot gives itself. The result has
// at least one segment, even for an empty key, which is what lets get() use back() and size() - 1
// unchecked.
std::vector<std::string> split_key(const std::string& key) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    auto dot = key.find('.', start);
    // With no further dot, `dot - start` is a huge count that substr() cuts to the end of the key,
    // so the last segment needs no case of its own.
    segments.push_back(key.substr(start, dot - start));
    if (dot == std::string::npos) return segments;
    start = dot + 1;
  }
}

std::string dotted(const std::vector<std::string>& segments) {
  std::string out;
  for (const auto& segment : segments) out += (out.empty() ? "" : ".") + segment;
  return out;
}

// Text as it is; anything else in TOML notation.
std::string human(const toml::node& node) {
  if (const auto* text = node.as_string()) return text->get();
  return toml_text::inline_value(node);
}

// Recurses through tables and arrays and keeps text, booleans, integers and floats as their JSON
// counterparts.
nlohmann::json to_json(const toml::node& node) {
  if (const auto* table = node.as_table()) {
    auto object = nlohmann::json::object();
    for (const auto& [key, value] : *table) object[std::string(key.str())] = to_json(value);
    return object;
  }
  if (const auto* array = node.as_array()) {
    auto list = nlohmann::json::array();
    for (const auto& element : *array) list.push_back(to_json(element));
    return list;
  }
  if (const auto* text = node.as_string()) return text->get();
  if (const auto* flag = node.as_boolean()) return flag->get();
  if (const auto* number = node.as_integer()) return number->get();
  if (const auto* number = node.as_floating_point()) return number->get();
  // What is left, such as TOML dates and times, has no JSON type and becomes a string in TOML
  // notation.
  return toml_text::inline_value(node);
}

// Invalid UTF-8 is replaced in the JSON, since the default error handler of dump() would throw on
// it. Human is not told apart from TOML here, so callers deal with it first.
std::string formatted(const toml::table& table, OutputFormat format) {
  if (format == OutputFormat::Json) {
    return text::unicode_escaped(
               to_json(table).dump(2, ' ', false, nlohmann::json::error_handler_t::replace),
               text::EscapeSyntax::Json) +
           "\n";
  }
  return toml_text::document(table) + "\n";
}

// Visits each value that is not a table, depth first; an array counts as one leaf and an empty
// table yields nothing. `path` is one vector pushed and popped along the way, so a visitor that
// wants to keep it must copy it.
template <typename Visit>
void for_each_leaf(const toml::table& table, std::vector<std::string>& path, const Visit& visit) {
  for (const auto& [key, value] : table) {
    path.emplace_back(key.str());
    if (const auto* inner = value.as_table()) {
      for_each_leaf(*inner, path, visit);
    } else {
      visit(path, value);
    }
    path.pop_back();
  }
}

// The table at `path` below `root`, created with its parents when missing.
toml::table& table_at(toml::table& root, const std::vector<std::string>& path, std::size_t count) {
  toml::table* table = &root;
  for (std::size_t i = 0; i < count; ++i) {
    // emplace() leaves an existing entry alone and returns it, so siblings added earlier survive.
    // An entry already on the way must be a table, as as_table() gives null for anything else. A
    // `count` below the path's size stops at a parent.
    table = table->emplace<toml::table>(path[i]).first->second.as_table();
  }
  return *table;
}

// A plain node has no concrete type to insert; visit() supplies it, and the table gets its own
// copy.
void insert_copy(toml::table& table, const std::string& key, const toml::node& node) {
  node.visit([&](const auto& value) { table.insert_or_assign(key, value); });
}

void get(const GetArgs& args, OutputFormat format, Scope scope, const Loaded& config) {
  // An unknown key has no kind, so it is not taken for a secret and its result is masked.
  auto source = selected_source(scope, config);
  // Secrets show only when asked for by their exact key, never inside a table.
  bool secret = cfg::kind_of(args.key) == cfg::Kind::Secret;
  auto loaded = load_selected(source, config);
  // Masking happens before the lookup, so a key naming a whole table shows its secrets masked as
  // well.
  if (!secret) loaded = cfg::masked(std::move(loaded));
  CORVANE_DEBUG(k_log, "Getting configuration key: {}", args.key);
  CORVANE_DEBUG(k_log, "Configuration source: {}", source.display());

  auto table = cfg::to_toml(loaded);
  auto segments = split_key(args.key);
  const toml::node* found = toml_text::node_at(table, segments);
  if (format == OutputFormat::Human) {
    auto text = found != nullptr ? human(*found) : std::string(k_unset);
    // Scripts read the value as it is; a person sees its controls escaped.
    if (config.ctx.out.terminal()) text = text::terminal_safe(text);
    config.print(text + "\n");
    return;
  }
  // JSON and TOML output keeps the key's nesting: for "a.b", table_at() makes the one parent "a"
  // and the value goes in as "b", giving {"a": {"b": ...}} in JSON.
  toml::table nested;
  auto& parent = table_at(nested, segments, segments.size() - 1);
  if (found != nullptr) {
    insert_copy(parent, segments.back(), *found);
  } else {
    // A missing key is no error: it is written as the text "<unset>", the same as in the human
    // form.
    parent.insert_or_assign(segments.back(), k_unset);
  }
  config.print(formatted(nested, format));
}

// ---- set ----

// The value as the key's kind writes it; text for an unknown key.
cfg::toml_edit::Value written_value(const SetArgs& args) {
  auto kind = cfg::kind_of(args.key);
  if (kind == cfg::Kind::Boolean) {
    // Only these exact spellings count; "True" or "1" ends in the error below.
    if (args.value == "true") return true;
    if (args.value == "false") return false;
    throw Error(
        fmt::format("Invalid value '{}' for {}: expected true or false", args.value, args.key));
  }
  if (kind == cfg::Kind::Count) {
    // TOML integers are signed 64-bit, hence the cast once parse_count() has accepted the text.
    if (auto count = cfg::parse_count(args.value)) return static_cast<std::int64_t>(*count);
    throw Error(fmt::format("Invalid value '{}' for {}: expected a whole number from 0 to {}",
                            args.value, args.key, cfg::k_max_count));
  }
  // The URL is only checked here; it is written just as the user typed it.
  if (kind == cfg::Kind::Url) service::check_base_url(args.value);
  return args.value;
}

// Picks the file that set() will write. Local and Effective may name a file that does not exist
// yet, which prepare_file() then creates.
cfg::Source target_source(Scope scope, const Loaded& config) {
  switch (scope) {
    case Scope::User:
      return {cfg::Source::Kind::User, cfg::user_path(config.ctx.env)};
    case Scope::Environment:
      throw Error("Cannot update environment variables. This is a read-only source.");
    case Scope::Explicit:
      return cfg::explicit_lookup(config.config_file_option());
    case Scope::Effective:
      // An explicit file hides the local and user files: a value set there
      // would have no effect.
      try {
        // The lookup reports the lack of an explicit file by throwing; for this scope that only
        // means the local file is the target.
        return cfg::explicit_lookup(config.config_file_option());
      } catch (const Error&) {
        break;
      }
    case Scope::Local:
      break;
  }
  // A local file that is already found wins over a new one in the working directory, so a second
  // file is not started beside it.
  if (auto local = cfg::find_local(config.ctx)) return *local;
  auto path = config.ctx.working_directory() / ".pact.toml";
  CORVANE_DEBUG(k_log, "Creating new local configuration file at {}", system::display_path(path));
  return {cfg::Source::Kind::Local, path};
}

// Proves the file can be written, creating it (readable by its owner only,
// as it may hold a token) and its directory when missing.
void prepare_file(const fs::path& path) {
  // The overloads taking `error` do not throw; a path whose existence cannot be told is handled as
  // missing, and the open below then reports the reason.
  std::error_code error;
  if (!fs::exists(path, error)) {
    auto dir = path.parent_path();
    // A bare file name has an empty parent, and there is no directory to create.
    if (!dir.empty() && !fs::exists(dir, error)) {
      CORVANE_DEBUG(k_log, "Creating parent directory for configuration file: {}",
                    system::display_path(dir));
      fs::create_directories(dir, error);
      if (error) {
        throw Error("Failed to create parent directory for configuration file: " +
                        system::display_path(dir),
                    Error(error.message()));
      }
    }
    CORVANE_DEBUG(k_log, "Creating new configuration file at {}", system::display_path(path));
    // Without O_EXCL, a file that another process creates after the check above is opened rather
    // than refused.
    int fd = system::open_file(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      throw Error("Failed to create configuration file: " + system::display_path(path),
                  errno_error(errno));
    }
    close(fd);
    return;
  }
  // A device would be replaced by a regular file, and a FIFO would block.
  if (!fs::is_regular_file(path, error)) {
    throw Error("Failed to open configuration file: " + system::display_path(path),
                Error("not a regular file"));
  }
  CORVANE_DEBUG(k_log, "Opening existing configuration file at {}", system::display_path(path));
  // There is no O_TRUNC: this open only tests for write access, and set() still has to read the
  // old contents.
  int fd = system::open_file(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    throw Error("Failed to open configuration file: " + system::display_path(path),
                errno_error(errno));
  }
  close(fd);
}

void set(const SetArgs& args, Scope scope, const Loaded& config) {
  // The value is checked before anything touches the disk, so a bad one leaves no new file or
  // directory behind.
  auto value = written_value(args);
  auto source = target_source(scope, config);
  const auto& path = source.path;
  CORVANE_DEBUG(k_log, "Setting configuration key: {}", args.key);
  CORVANE_DEBUG(k_log, "Configuration source: {}", source.display());
  bool local = source.kind == cfg::Source::Kind::Local;
  std::error_code error;
  // Must come before prepare_file(), which creates the file. symlink_status() does not follow
  // links, so a dangling link counts as already there and its new target is not taken as trusted.
  bool existed = fs::exists(fs::symlink_status(path, error));
  prepare_file(path);

  // Another writer's change between reading and replacing would be lost.
  const auto failed_write = "Failed to write configuration file: " + system::display_path(path);
  auto replacement = with_context(
      failed_write, [&] { return system::FileReplacement(path, config.ctx.lock_wait()); });
  auto before = with_context("Failed to read configuration file: " + system::display_path(path),
                             [&] { return inputs::read_text_file(path); });
  // A local file the user created here, or had trusted as it was, is theirs
  // as they leave it; one they had not trusted stays so.
  bool trusted = !existed || cfg::trust::is_trusted(config.ctx.env, path, text::sha256_hex(before));
  auto document = with_context("Failed to read configuration file: " + system::display_path(path),
                               [&] { return cfg::toml_edit::Document(before); });
  CORVANE_DEBUG(k_log, "Updating {} in configuration file: {}", args.key,
                system::display_path(path));
  // This changes the document in memory only; the file gets the new text from commit(), so a key
  // that cannot be set leaves the old contents in place.
  document.set(split_key(args.key), value);
  with_context(failed_write, [&] { replacement.commit(document.text()); });
  config.ctx.notices().print("Set {} in {}\n", text::terminal_safe_line(args.key),
                             text::terminal_safe_line(system::display_path(path)));
  // The file's hash changed with the edit, so the earlier record no longer matches it. The new one
  // is added after the commit, so that text which failed to be written is never recorded as
  // trusted.
  if (local && trusted) {
    cfg::trust::add(config.ctx.env, path, text::sha256_hex(document.text()),
                    config.ctx.lock_wait());
  } else if (local) {
    cfg::warn(config.ctx.err,
              fmt::format("The {} is not trusted: a broker URL in it that none of your own "
                          "settings names is not used until you run `corvane-ai config trust`",
                          source.display()));
  }
  // Written all the same (another Pact tool sharing the file may read it),
  // but a misspelt key has no effect here: said once it is written.
  if (!cfg::kind_of(args.key)) {
    auto warning = fmt::format("'{}' is not a known configuration key", args.key);
    if (auto nearest = cfg::nearest_key(args.key)) {
      warning += fmt::format("; did you mean '{}'?", *nearest);
    }
    cfg::warn(config.ctx.err, warning);
  }
}

// ---- list ----

// Highest precedence first.
std::vector<cfg::Config> layers_of(const cfg::Source& source, const Loaded& loaded) {
  CORVANE_DEBUG(k_log, "Converting source to list of configurations: {}", source.display());
  // A single source is a list of one, so the caller needs no separate path for it.
  if (source.kind != cfg::Source::Kind::Effective) return {cfg::load(source, loaded.ctx.env)};
  // The context keeps its layers from lowest to highest precedence, hence the reversal.
  const auto& layers = loaded.ctx.layers;
  return {layers.rbegin(), layers.rend()};
}

// Each value in force, with the source it comes from: the highest layer that
// holds the key. Values a higher layer displaced (a token replaced by a
// username and password) are not shown.
void list_with_sources(const cfg::Source& source, OutputFormat format, const Loaded& config) {
  auto layers = layers_of(source, config);
  CORVANE_DEBUG(k_log, "Annotating configuration values with source");
  // Starts from the lowest layer and merges upwards, so later merges win: for {A, B, C}, C is the
  // base, then B, then A goes over it. The list must not be empty.
  auto merged = layers.back();
  for (auto layer = layers.rbegin() + 1; layer != layers.rend(); ++layer)
    cfg::merge(merged, *layer);
  std::vector<toml::table> tables;
  // tables[i] belongs to layers[i]; the search below relies on the two having the same order.
  for (const auto& layer : layers) tables.push_back(cfg::to_toml(cfg::masked(layer)));

  toml::table annotated;
  std::string lines;
  std::vector<std::string> path;
  for_each_leaf(
      cfg::to_toml(cfg::masked(merged)), path,
      [&](const std::vector<std::string>& at, const toml::node& value) {
        std::size_t layer = 0;
        // The walk stops at the last layer without testing it, so the index stays in range. If
        // only layers[1] and layers[2] hold the key, tables[0] has no node there and the answer is
        // 1.
        while (layer + 1 < layers.size() && toml_text::node_at(tables[layer], at) == nullptr)
          ++layer;
        auto origin = layers[layer].source.display();
        lines +=
            text::terminal_safe_line(fmt::format("{}: {} ({})", dotted(at), human(value), origin));
        lines += '\n';
        // The full path is used, so the leaf itself becomes a table with "value" and "source"
        // inside it.
        auto& leaf = table_at(annotated, at, at.size());
        insert_copy(leaf, "value", value);
        leaf.insert_or_assign("source", origin);
      });
  config.print(format == OutputFormat::Human ? lines : formatted(annotated, format));
}

// Unlike get(), this masks secrets in every case, whichever scope or format is asked for.
void list(const ListArgs& args, OutputFormat format, Scope scope, const Loaded& config) {
  auto source = selected_source(scope, config);
  CORVANE_DEBUG(k_log, "Listing configuration values from source: {}", source.display());
  if (args.show_source) {
    list_with_sources(source, format, config);
    return;
  }
  auto loaded = cfg::masked(load_selected(source, config));
  switch (format) {
    case OutputFormat::Human: {
      std::string text;
      std::vector<std::string> path;
      for_each_leaf(cfg::to_toml(loaded), path,
                    [&](const std::vector<std::string>& at, const toml::node& value) {
                      // Each line is escaped by itself and the newline added afterwards, so the
                      // line breaks stay as they are.
                      text +=
                          text::terminal_safe_line(fmt::format("{}: {}", dotted(at), human(value)));
                      text += '\n';
                    });
      config.print(text);
      break;
    }
    case OutputFormat::Json:
      config.print(formatted(cfg::to_toml(loaded), format));
      break;
    case OutputFormat::Toml:
      config.print(cfg::to_toml_document(loaded) + "\n");
      break;
  }
}

// ---- trust ----

void trust(const TrustArgs& args, const Loaded& config) {
  auto local = cfg::local_lookup(config.ctx);
  auto shown = [](const fs::path& path) { return text::terminal_safe(system::display_path(path)); };
  if (args.trust) {
    // The hash is taken from the bytes read here, so trust covers exactly that content and not
    // just the path.
    auto bytes = with_context("Failed to read " + system::display_path(local.path),
                              [&] { return cfg::read_checked(local); });
    auto path = cfg::trust::add(config.ctx.env, local.path, text::sha256_hex(bytes),
                                config.ctx.lock_wait());
    config.print(
        fmt::format("Trusted the local configuration at {} as it is now; once it changes, "
                    "it must be trusted again.\n",
                    shown(path)));
  } else if (auto path = cfg::trust::remove(config.ctx.env, local.path, config.ctx.lock_wait())) {
    config.print(fmt::format("No longer trusted: the local configuration at {}\n", shown(*path)));
  } else {
    config.print(
        fmt::format("The local configuration at {} was not trusted.\n", shown(local.path)));
  }
}

}  // namespace

// Scope and format go only to the actions that use them: set() has no output format, and trust()
// works on the local file alone.
void run(const ConfigArgs& args, const Context& ctx) {
  CORVANE_DEBUG(k_log, "Running configuration command");
  const Loaded config(ctx);
  std::visit(
      [&](const auto& action) {
        using Action = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<Action, GetArgs>) {
          get(action, args.format, args.scope, config);
        } else if constexpr (std::is_same_v<Action, SetArgs>) {
          set(action, args.scope, config);
        } else if constexpr (std::is_same_v<Action, ListArgs>) {
          list(action, args.format, args.scope, config);
        } else {
          // The last branch expects TrustArgs, so another kind of action needs a branch of its own
          // above.
          trust(action, config);
        }
      },
      args.action);
}

}  // namespace corvane_ai::commands::config
