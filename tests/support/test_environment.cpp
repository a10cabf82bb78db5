#include "support/test_environment.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::test {

namespace {

std::string upper(std::string_view name) {
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

std::string below(const std::string& home, const char* relative) {
  return (std::filesystem::path(home) / relative).make_preferred().string();
}

}  // namespace

bool is_kept_out(std::string_view name) {
  auto key = upper(name);
  for (std::string_view prefix : {"PACT_", "CORVANE_", "SSL_", "GIT_", "XDG_"}) {
    if (key.starts_with(prefix)) return true;
  }
  static constexpr std::array k_names = {
      "HTTP_PROXY", "HTTPS_PROXY",    "ALL_PROXY",  "NO_PROXY",     "NO_COLOR",
      "CLICOLOR",   "CLICOLOR_FORCE", "CI",         "HTTP_TIMEOUT", "HOME",
      "APPDATA",    "LOCALAPPDATA",   "USERPROFILE"};
  return std::find(k_names.begin(), k_names.end(), key) != k_names.end();
}

const std::filesystem::path& own_home() {
  // Destroyed after the last test, when no test can have failed: removed.
  static const TempDir home;
  return home.path();
}

std::vector<std::string> test_environment(const EnvChanges& changes) {
  std::map<std::string, std::string> vars;
  for (const auto& text : current_environment()) {
    auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    auto name = text.substr(0, eq);
    if (!is_kept_out(name)) vars[name] = text.substr(eq + 1);
  }
  // The folders of the user follow the home a test gives, as a user's do.
  std::string home = own_home().string();
  if (auto given = changes.find("HOME"); given != changes.end() && given->second) {
    home = *given->second;
  }
  vars["HOME"] = home;
  vars["XDG_CONFIG_HOME"] = below(home, ".config");
  vars["XDG_DATA_HOME"] = below(home, ".local/share");
  vars["XDG_CACHE_HOME"] = below(home, ".cache");
  vars["XDG_STATE_HOME"] = below(home, ".local/state");
  // On Windows the program's user folder is APPDATA: a home is laid out as
  // on Unix there too (HOME/.config).
  vars["APPDATA"] = below(home, ".config");
  vars["LOCALAPPDATA"] = below(home, ".local");
  vars["USERPROFILE"] = home;
  for (const auto& [name, value] : changes) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

}  // namespace corvane_ai::test
