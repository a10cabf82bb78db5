/*
 * Checks which server certificates the client accepts and when it presents a certificate of its
 * own, against HTTPS fakes signed by a test CA. The fixture joins three things: a config that
 * points at a fake, a map of environment variables that names the trusted roots and the client
 * identity, and seams that record sleeps. Each call of client() reads the map afresh, so a test
 * changes the variables first and builds its client afterwards. Failures are compared as text,
 * with the hints included.
 */
#include <gtest/gtest.h>

#include "error.hpp"
#include "logging/capture.hpp"
#include "service/api_client.hpp"
#include "support/errors.hpp"
#include "support/fake_service.hpp"
#include "support/platform.hpp"
#include "version/version.hpp"

namespace corvane_ai::service {

// The declaration has to stand outside the unnamed namespace below: inside it, the name would mean
// another variable, private to this file, and would not link to the real one.
extern const std::string_view k_builtin_roots;

namespace {

using namespace std::chrono;
using test::FakeService;
using test::Reply;

constexpr const char* k_entitlements =
    R"({"organizationEntitlements":{"name":"Org","planAiEnabled":true,)"
    R"("preferencesAiEnabled":true,"aiCredits":{"total":10,"used":3,"remaining":7}},)"
    R"("userEntitlements":{"aiPermissions":[]}})";

class TlsTest : public ::testing::Test {
 protected:
  // Skipping here keeps the test body from running, but the members have been built by then. That
  // is why the fake's own initialiser has to choose a mode without TLS on Windows.
  void SetUp() override {
    if (test::k_windows) {
      GTEST_SKIP() << "Wine's TLS (Schannel) accepts any server certificate, and the HTTPS fake "
                      "needs OpenSSL: certificate checks are tested on Linux";
    }
  }

  static config::Config config_for(const FakeService& service, bool native_tls) {
    auto config = config::default_config();
    config.broker = config::Broker{.base_url = service.base_url(),
                                   .auth = config::BrokerAuth{config::BrokerAuth::Token{"t"}}};
    // The section is optional, so it is filled with its defaults before native_tls is written
    // through it.
    if (!config.corvane) config.corvane = config::default_corvane();
    config.corvane->native_tls = native_tls;
    return config;
  }

  // The client gets pointers into the fixture, for the recorded sleeps and for the version check,
  // so it must not outlive the test.
  ApiClient client(const FakeService& service, bool native_tls) {
    return ApiClient(config_for(service, native_tls), system::Environment::of(variables),
                     Seams{.sleep = [this](nanoseconds wait) { sleeps.push_back(wait); },
                           .version_check = &version_check});
  }

  // Each link of the chain becomes a line, then each hint with its prefix. Success gives "<no
  // error>" without a line end, unlike chain_text, whose text ends in one. Exceptions other than
  // Error pass through to the test.
  std::string error_of(ApiClient api) {
    try {
      api.entitlements();
    } catch (const Error& error) {
      std::string text;
      for (const auto& link : error.chain()) text += link + "\n";
      for (const auto& hint : error.hints()) text += "hint: " + hint + "\n";
      return text;
    }
    return "<no error>";
  }

  // The directory and the fake must stay declared before the variables, whose initialiser takes
  // paths from both. The directory starts empty, so SSL_CERT_DIR adds no roots.
  test::TempDir dir;
  // No HTTPS fake on Windows, where every test of this fixture skips.
  FakeService fake{test::k_windows ? FakeService::Tls::None : FakeService::Tls::Server};
  // The machine's own trust settings are replaced by the test CA alone.
  system::Environment::Values variables{{"SSL_CERT_FILE", fake.certificates().ca.string()},
                                        {"SSL_CERT_DIR", dir.path().string()}};
  version::VersionCheck version_check;
  std::vector<nanoseconds> sleeps;
};

TEST(BuiltInRoots, AreThePublicRootProgrammeOnly) {
  std::size_t count = 0;
  for (auto at = k_builtin_roots.find("BEGIN CERTIFICATE"); at != std::string_view::npos;
       at = k_builtin_roots.find("BEGIN CERTIFICATE", at + 1)) {
    ++count;
  }
  // The bounds are loose, so that a bundle with a few roots more or fewer needs no change here.
  EXPECT_GT(count, 100u);
  EXPECT_LT(count, 400u);
}

TEST_F(TlsTest, BuiltInRootsRefuseTheTestCa) {
  fake.on("GET", "/api/ai/entitlement", Reply{.body = k_entitlements});
  auto text = error_of(client(fake, false));
  EXPECT_NE(text.find("certificate"), std::string::npos) << text;
  EXPECT_NE(text.find("hint: the built-in trust roots do not vouch for the server's certificate: "
                      "if a corporate proxy or root signs it, --native-tls"),
            std::string::npos)
      << text;
  // A certificate that is not trusted stays untrusted: no retries.
  EXPECT_TRUE(sleeps.empty());
  // The handshake fails before any HTTP is sent, so the fake has no request to record.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(TlsTest, NativeRootsAreExactlyTheSystemStore) {
  fake.on("GET", "/api/ai/entitlement", Reply{.body = k_entitlements});
  EXPECT_EQ(client(fake, true).entitlements().organization_entitlements.name, "Org");

  // Without the test CA in SSL_CERT_FILE, libcurl's own bundle must not help.
  variables["SSL_CERT_FILE"] = dir.write("empty.pem", "").string();
  auto text = error_of(client(fake, true));
  EXPECT_NE(text.find("certificate"), std::string::npos) << text;
  EXPECT_NE(text.find("hint: the system's certificate store does not vouch for the server's "
                      "certificate: SSL_CERT_FILE or SSL_CERT_DIR name further roots"),
            std::string::npos)
      << text;
}

TEST_F(TlsTest, ClientIdentityForAServerThatRequiresOne) {
  FakeService strict(FakeService::Tls::RequireClientCertificate);
  strict.on("GET", "/api/ai/entitlement", Reply{.body = k_entitlements});
  variables["SSL_CERT_FILE"] = strict.certificates().ca.string();

  // The server's CA is trusted here, so what makes the handshake fail is the missing client
  // certificate.
  EXPECT_NE(error_of(client(strict, true)), "<no error>");
  EXPECT_TRUE(strict.requests().empty());

  // SSL_CLIENT_CERT also selects the native roots.
  variables["SSL_CLIENT_CERT"] = strict.certificates().client_identity.string();
  logging::Capture capture("corvane_ai::client=debug");
  // The flag is off and the test CA is not among the built-in roots, so success shows that the
  // identity alone switched to the native ones.
  EXPECT_EQ(client(strict, false).entitlements().organization_entitlements.name, "Org");
  EXPECT_NE(capture.text().find("Using SSL_CLIENT_CERT identity"), std::string::npos);
  EXPECT_EQ(strict.requests().size(), 1u);
}

// A document is fetched through the client's roots but never with its
// identity: a client certificate is a credential too.
TEST_F(TlsTest, DownloadsTrustTheClientsRootsAndPresentNoIdentity) {
  fake.on("GET", "/doc.yaml", Reply{.body = "a: 1"});
  auto fetch = [&](const FakeService& service, bool native_tls) {
    return test::chain_text([&] {
      EXPECT_EQ(download(service.url("/doc.yaml"), config_for(service, native_tls),
                         system::Environment::of(variables), Seams{.sleep = [](nanoseconds) {}}),
                "a: 1");
    });
  };
  EXPECT_EQ(fetch(fake, true), "<no error>\n");
  EXPECT_NE(fetch(fake, false).find("certificate"), std::string::npos);

  FakeService strict(FakeService::Tls::RequireClientCertificate);
  strict.on("GET", "/doc.yaml", Reply{.body = "a: 1"});
  strict.on("GET", "/api/ai/entitlement", Reply{.body = k_entitlements});
  variables["SSL_CERT_FILE"] = strict.certificates().ca.string();
  variables["SSL_CLIENT_CERT"] = strict.certificates().client_identity.string();
  // The download fails although the variables name a valid identity. The last line of the test
  // proves that identity good: the API client gets through with the same variables.
  EXPECT_NE(fetch(strict, true), "<no error>\n");
  EXPECT_TRUE(strict.requests().empty());
  EXPECT_EQ(client(strict, true).entitlements().organization_entitlements.name, "Org");
}

TEST_F(TlsTest, ClientCertificateWarnings) {
  auto missing = (dir / "missing.pem").string();
  auto cert_only = fake.certificates().client_cert_only.string();
  auto garbage = dir.write("garbage.pem", "-----BEGIN CERTIFICATE-----\nxx\n").string();
  struct Case {
    std::string path;
    bool native_flag;
    std::vector<std::string> lines;
  };
  // A path that exists, even a directory, is enough to select the native roots; whether it can be
  // read and parsed is found out later. A missing path falls back to the built-in roots, unless
  // the flag already asks for the native ones, and then the "Invalid" warning is left out too.
  const std::vector<Case> cases = {
      {dir.path().string(),
       false,
       {"DEBUG Using SSL_CLIENT_CERT\n", "DEBUG Using native TLS certs\n",
        "WARN Failed to read SSL_CLIENT_CERT: Is a directory\n"}},
      {missing,
       false,
       {"WARN Invalid SSL_CLIENT_CERT: No such file or directory\n", "DEBUG Using WebPKI certs\n",
        "WARN Failed to read SSL_CLIENT_CERT: No such file or directory\n"}},
      {missing,
       true,
       {"DEBUG Using native TLS certs\n",
        "WARN Failed to read SSL_CLIENT_CERT: No such file or directory\n"}},
      {cert_only,
       false,
       {"DEBUG Using native TLS certs\n", "WARN Failed to parse SSL_CLIENT_CERT: "}},
      {garbage,
       false,
       {"DEBUG Using native TLS certs\n", "WARN Failed to parse SSL_CLIENT_CERT: "}},
  };
  for (const auto& c : cases) {
    variables["SSL_CLIENT_CERT"] = c.path;
    logging::Capture capture("corvane_ai::client=debug");
    // Building the client is enough to write these lines; no request is made.
    client(fake, c.native_flag);
    const auto& text = capture.text();
    std::size_t at = 0;
    for (const auto& line : c.lines) {
      // Each search starts where the last line was found, so the order counts as well. After a
      // miss the position stays, and the remaining lines are still checked.
      auto found = text.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << "\nin:\n" << text;
      at = found == std::string::npos ? at : found;
    }
    EXPECT_EQ(text.find("Using SSL_CLIENT_CERT identity"), std::string::npos) << text;
    if (c.native_flag) {
      EXPECT_EQ(text.find("Invalid SSL_CLIENT_CERT"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace corvane_ai::service
