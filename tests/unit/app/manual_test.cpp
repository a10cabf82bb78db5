// The manual page's ENVIRONMENT section, made from the tables of variables.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/program.hpp"
#include "config/env_names.hpp"
#include "system/environment.hpp"

namespace corvane_ai {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The text of the section `title` of the page, up to the next one.
std::string section(const std::string& page, const std::string& title) {
  auto start = page.find(".SH " + title + "\n");
  if (start == std::string::npos) return "";
  return page.substr(start, page.find("\n.SH ", start + 1) - start);
}

// The description the section gives `name`: the line after its tag, which
// may name a lower-case twin after it.
std::string described(const std::string& environment, const std::string& name) {
  auto tag = environment.find(".TP\n\\fB" + name + "\\fR");
  if (tag == std::string::npos) tag = environment.find("\\fR, \\fB" + name + "\\fR\n");
  if (tag == std::string::npos) return "";
  auto line = environment.find('\n', tag + 4) + 1;
  return environment.substr(line, environment.find('\n', line) - line);
}

TEST(ManualPage, EveryVariableTheProgramReadsIsDescribed) {
  auto environment = section(manual_page(), "ENVIRONMENT");
  for (const char* name : config::env_names::k_all) {
    auto text = described(environment, name);
    EXPECT_FALSE(text.empty() || text.starts_with(".")) << name << ": '" << text << "'";
  }
}

TEST(ManualPage, OptionVariablesSayWhatTheySet) {
  auto environment = section(manual_page(), "ENVIRONMENT");
  EXPECT_EQ(described(environment, "CORVANE_AI_FORMAT"),
            "Sets \\fB\\-\\-format\\fR of \\fBconfig\\fR, \\fBstatus\\fR and \\fBreview\\fR.");
  EXPECT_THAT(described(environment, "CORVANE_AI_NO_PROGRESS"),
              HasSubstr("global option \\fB\\-\\-no\\-progress\\fR"));
  EXPECT_THAT(described(environment, "PACT_TESTS"), HasSubstr("\\fB\\-\\-test\\fR of"));
  // A configuration variable whose name an option would have sets no option.
  EXPECT_THAT(described(environment, "CORVANE_AI_TEMPLATE"), Not(HasSubstr("\\-\\-template")));
  EXPECT_THAT(described(environment, "CORVANE_NATIVE_TLS"),
              HasSubstr("\\fB\\-\\-native\\-tls\\fR. Sets the configuration key"));
}

}  // namespace
}  // namespace corvane_ai
