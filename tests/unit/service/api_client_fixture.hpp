#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "service/api_client.hpp"
#include "support/fake_service.hpp"
#include "system/environment.hpp"
#include "version/version.hpp"

namespace corvane_ai::service {

inline constexpr std::string_view k_token = "s3cr3t-t0ken";
inline constexpr const char* k_entitlement_path = "/api/ai/entitlement";
inline constexpr const char* k_generation =
    R"({"code":"test code","id":null,"language":"typescript"})";
inline constexpr const char* k_entitlements =
    R"({"organizationEntitlements":{"name":"Org","planAiEnabled":true,)"
    R"("preferencesAiEnabled":true,"aiCredits":{"total":10,"used":3,"remaining":7}},)"
    R"("userEntitlements":{"aiPermissions":["ai:use"]}})";

inline config::Config config_for(std::optional<std::string> base_url,
                                 std::optional<config::BrokerAuth> auth) {
  config::Config config = config::default_config();
  config.broker = config::Broker{.base_url = std::move(base_url), .auth = std::move(auth)};
  return config;
}

inline config::BrokerAuth token(std::string_view value) {
  return {config::BrokerAuth::Token{std::string(value)}};
}

// A client against a fake service, with a clock that only moves when the
// client sleeps, so that waits cost nothing.
class ApiClientTest : public ::testing::Test {
 protected:
  ApiClient client(std::optional<config::BrokerAuth> auth = token(k_token),
                   std::optional<std::string> base = std::nullopt) {
    return ApiClient(config_for(base ? *base : fake.base_url(), std::move(auth)), env(), seams());
  }

  Seams seams() {
    return {.now = [this] { return clock; },
            .sleep =
                [this](std::chrono::nanoseconds wait) {
                  sleeps.push_back(wait);
                  clock += wait;
                },
            .random = [] { return 0.5; },
            .version_check = &version_check};
  }

  // The variables the client reads; none of the test machine's.
  system::Environment env() const { return system::Environment::of(variables); }

  system::Environment::Values variables;
  test::FakeService fake;
  version::VersionCheck version_check;
  std::chrono::steady_clock::time_point clock{};
  std::vector<std::chrono::nanoseconds> sleeps;
};

}  // namespace corvane_ai::service
