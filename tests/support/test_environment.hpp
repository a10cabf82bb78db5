#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_ai::test {

// Variables to set (a value) or remove (no value) in a child's environment.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Whether a variable of the environment the tests were started in is kept
// from the processes they start: every PACT_*, CORVANE_*, SSL_* and GIT_*
// variable, the proxy variables in any case, the colour variables (NO_COLOR,
// CLICOLOR, CLICOLOR_FORCE, CI), HTTP_TIMEOUT, and the folders of a user
// (HOME, XDG_*, APPDATA, LOCALAPPDATA, USERPROFILE), which are replaced.
bool is_kept_out(std::string_view name);

// The home folder of the processes this test process starts, unless a test
// gives its own: an empty folder made on first use and removed when the test
// process ends.
const std::filesystem::path& own_home();

// The environment of every process a test starts, as NAME=value entries:
// this process's, without the variables `is_kept_out` names; a user of its
// own (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME,
// APPDATA, LOCALAPPDATA and USERPROFILE below the home `changes` gives, or
// below `own_home()`); then `changes` applied, which win. So a test sees
// nothing of the machine's user: no configuration file, token, broker URL,
// proxy, log filter or colour setting that the test did not give itself.
std::vector<std::string> test_environment(const EnvChanges& changes);

}  // namespace corvane_ai::test
