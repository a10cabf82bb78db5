/*
 * Checks how a comma-separated list of directives becomes a Filter and which records that filter
 * lets through. Filter::parse builds it or throws an Error, allows answers for one level and
 * target, and max_level gives the most verbose level that any directive asks for. filter_for sits
 * on top and chooses between a verbosity count and the text of an environment variable.
 */
#include "logging/filter.hpp"

#include <gtest/gtest.h>

#include "error.hpp"

namespace corvane_ai::logging {
namespace {

struct Case {
  // The views point at string literals, which outlive the table; a view of a temporary string
  // would dangle.
  std::string_view directives;
  Level level;
  std::string_view target;
  bool passes;
};

// The longest target that is a prefix of the record's target decides, wherever it stands in the
// list. With corvane_ai=trace,corvane_ai::client=error, a Warn record from corvane_ai::client
// matches both, the longer one sets the limit to error, and the record is dropped; from
// corvane_ai::config only the shorter one matches and it passes. A bare level covers targets that
// nothing longer matches, a bare target means trace, and without a match the record is dropped.
TEST(Filter, MostSpecificMatchingDirectiveDecides) {
  const Case cases[] = {
      {"", Level::Error, "corvane_ai", false},
      {"warn", Level::Warn, "hyper::client", true},
      {"warn", Level::Info, "corvane_ai", false},
      {"corvane_ai=debug", Level::Debug, "corvane_ai::client", true},
      {"corvane_ai=debug", Level::Trace, "corvane_ai::client", false},
      {"corvane_ai=debug", Level::Error, "hyper", false},
      {"corvane_ai", Level::Trace, "corvane_ai::config", true},
      // Prefixes are plain text prefixes.
      {"corvane", Level::Trace, "corvane_ai", true},
      {"warn,corvane_ai::client=trace", Level::Trace, "corvane_ai::client", true},
      {"warn,corvane_ai::client=trace", Level::Info, "corvane_ai::config", false},
      {"corvane_ai::client=trace,warn", Level::Warn, "corvane_ai::config", true},
      {"corvane_ai=trace,corvane_ai::client=error", Level::Warn, "corvane_ai::client", false},
      {"corvane_ai=trace,corvane_ai::client=error", Level::Warn, "corvane_ai::config", true},
      {"trace,corvane_ai=off", Level::Error, "corvane_ai", false},
      {"trace,corvane_ai=off", Level::Error, "other", true},
      // A later directive for the same target replaces the earlier one.
      {"corvane_ai=error,corvane_ai=debug", Level::Debug, "corvane_ai", true},
      {"corvane_ai=debug,corvane_ai=error", Level::Debug, "corvane_ai", false},
      // Level names in any case; blanks and empty pieces are skipped.
      {"corvane_ai=DeBuG", Level::Debug, "corvane_ai", true},
      {" , ,corvane_ai=info ,", Level::Info, "corvane_ai", true},
      {"OFF", Level::Error, "corvane_ai", false},
      // Digits: 0 is off, 1 error up to 5 trace.
      {"corvane_ai=0", Level::Error, "corvane_ai", false},
      {"1", Level::Error, "corvane_ai", true},
      {"1", Level::Warn, "corvane_ai", false},
      {"corvane_ai=3", Level::Info, "corvane_ai", true},
      {"corvane_ai=3", Level::Debug, "corvane_ai", false},
      {"5", Level::Trace, "corvane_ai", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Filter::parse(c.directives).allows(c.level, c.target), c.passes)
        << "'" << c.directives << "' " << static_cast<int>(c.level) << " " << c.target;
  }
}

TEST(Filter, MaxLevelIsTheMostVerboseDirective) {
  EXPECT_EQ(Filter().max_level(), LevelFilter::Off);
  EXPECT_EQ(Filter::parse("corvane_ai=off").max_level(), LevelFilter::Off);
  EXPECT_EQ(Filter::parse("warn,corvane_ai=debug").max_level(), LevelFilter::Debug);
  // A target without a level counts as trace, so it outweighs the error beside it.
  EXPECT_EQ(Filter::parse("error,corvane_ai").max_level(), LevelFilter::Trace);
}

TEST(Filter, InvalidDirectivesAreReported) {
  // Each message is a fragment to be found in the error. Only the failing piece is quoted, not the
  // whole list, and it is split at its first '=', so a=b=c has the level 'b=c'. An '=' with
  // nothing after it is refused, although a target with no '=' at all is accepted.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"corvane_ai=nosuchlevel",
       "invalid filter directive 'corvane_ai=nosuchlevel': 'nosuchlevel' is not a level (trace, "
       "debug, info, warn, error or off)"},
      {"warn,corvane_ai=", "invalid filter directive 'corvane_ai=': '' is not a level"},
      {"=debug", "invalid filter directive '=debug': the target is empty"},
      {"a=b=c", "invalid filter directive 'a=b=c': 'b=c' is not a level"},
      {"corvane_ai[run]=debug", "unexpected character '[' in target"},
      {"corvane ai", "unexpected character ' ' in target"},
  };
  for (const auto& [text, message] : cases) {
    try {
      Filter::parse(text);
      // Reached only if parse did not throw. It records the failure without ending the test, so
      // the remaining texts are still tried.
      ADD_FAILURE() << text << " was accepted";
    } catch (const Error& error) {
      EXPECT_NE(error.message().find(message), std::string::npos) << error.message();
    }
  }
}

TEST(FilterFor, VerboseGivesTheProgramsDebugRecordsAndTheVariableReplacesIt) {
  EXPECT_TRUE(filter_for(0, std::nullopt).empty());
  EXPECT_TRUE(filter_for(0, "").empty());

  // Unset, nothing but blanks and commas, and bytes that are not UTF-8 all count as no variable,
  // so the count of 1 still decides: debug for corvane_ai and nothing for other targets.
  for (const auto& variable : {std::optional<std::string>(), std::optional<std::string>(" , "),
                               std::optional<std::string>("corvane_ai=\xff")}) {
    auto verbose = filter_for(1, variable);
    EXPECT_TRUE(verbose.allows(Level::Debug, "corvane_ai::client"));
    EXPECT_FALSE(verbose.allows(Level::Trace, "corvane_ai::client"));
    EXPECT_FALSE(verbose.allows(Level::Error, "hyper"));
  }

  // The variable replaces the verbose filter and is not added to it: debug records of corvane_ai
  // no longer pass, while warnings from other targets now do.
  auto replaced = filter_for(1, "warn");
  EXPECT_FALSE(replaced.allows(Level::Debug, "corvane_ai"));
  EXPECT_TRUE(replaced.allows(Level::Warn, "hyper"));
  EXPECT_TRUE(filter_for(0, "corvane_ai::client=trace").allows(Level::Trace, "corvane_ai::client"));
}

TEST(FilterFor, InvalidVariableGivesTwoLinks) {
  try {
    filter_for(1, "corvane_ai=nosuchlevel");
    FAIL() << "accepted";
  } catch (const Error& error) {
    // The lines below index both links, so a chain of another length must end the test here. The
    // outer link names the variable, the inner one says what is wrong with its text.
    ASSERT_EQ(error.chain().size(), 2u);
    EXPECT_NE(error.chain()[0].find("CORVANE_AI_LOG"), std::string::npos);
    EXPECT_NE(error.chain()[1].find("'nosuchlevel' is not a level"), std::string::npos);
  }
}

}  // namespace
}  // namespace corvane_ai::logging
