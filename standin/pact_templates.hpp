#pragma once

// The Pact consumer test the stand-in writes in each language, as a template
// for `render` in canned.cpp. An interaction fills in:
//   {{method}} {{path}} {{status}}   as given ("POST", "/api/v1/pets", "201")
//   {{Method}} {{lower_method}}      "Post", "post"
//   {{resource}} {{Resource}}        "pets", "Pets"
//   {{quoted_path}} {{quoted_description}} {{quoted_content_type}}
//   {{quoted_request}}               in the language's string literals
//   {{request_body}} {{response_body}}  as the language's Pact library takes them
// and `{{#request}}...{{/request}}` is written only for a request with a body,
// `{{^request}}...{{/request}}` only for one without.

#include <string_view>

namespace corvane_ai::standin::templates {

inline constexpr std::string_view k_typescript = R"(import { PactV3 } from '@pact-foundation/pact';
import axios from 'axios';

const provider = new PactV3({ consumer: '{{resource}}-client', provider: '{{resource}}-api' });

describe('{{resource}}-api', () => {
  it('answers {{method}} {{path}}', () => {
    provider
      .uponReceiving({{quoted_description}})
      .withRequest({
        method: '{{method}}',
        path: {{quoted_path}},
{{#request}}        headers: { 'Content-Type': 'application/json' },
        body: {{request_body}},
{{/request}}      })
      .willRespondWith({
        status: {{status}},
        headers: { 'Content-Type': {{quoted_content_type}} },
        body: {{response_body}},
      });

    return provider.executeTest(async (mockServer) => {
      const response = await axios.request({
        method: '{{method}}',
        url: `${mockServer.url}{{path}}`,
{{#request}}        data: {{request_body}},
{{/request}}        validateStatus: () => true,
      });

      expect(response.status).toBe({{status}});
      expect(response.data).toEqual({{response_body}});
    });
  });
});
)";

inline constexpr std::string_view k_java = R"(package com.example.pact;

import static org.junit.jupiter.api.Assertions.assertEquals;

import au.com.dius.pact.consumer.MockServer;
import au.com.dius.pact.consumer.dsl.PactDslWithProvider;
import au.com.dius.pact.consumer.junit5.PactConsumerTestExt;
import au.com.dius.pact.consumer.junit5.PactTestFor;
import au.com.dius.pact.core.model.V4Pact;
import au.com.dius.pact.core.model.annotations.Pact;
import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;

@ExtendWith(PactConsumerTestExt.class)
@PactTestFor(providerName = "{{resource}}-api")
class {{Resource}}ApiPactTest {

  @Pact(consumer = "{{resource}}-client")
  V4Pact {{lower_method}}{{Resource}}(PactDslWithProvider builder) {
    return builder
        .uponReceiving({{quoted_description}})
        .method("{{method}}")
        .path({{quoted_path}})
{{#request}}        .body({{request_body}}, "application/json")
{{/request}}        .willRespondWith()
        .status({{status}})
        .body({{response_body}}, {{quoted_content_type}})
        .toPact(V4Pact.class);
  }

  @Test
  @PactTestFor(pactMethod = "{{lower_method}}{{Resource}}")
  void {{lower_method}}{{Resource}}(MockServer mockServer) throws Exception {
    HttpRequest request = HttpRequest.newBuilder(URI.create(mockServer.getUrl() + {{quoted_path}}))
        .method("{{method}}", HttpRequest.BodyPublishers.{{#request}}ofString({{request_body}}){{/request}}{{^request}}noBody(){{/request}})
        .build();
    HttpResponse<String> response =
        HttpClient.newHttpClient().send(request, HttpResponse.BodyHandlers.ofString());

    assertEquals({{status}}, response.statusCode());
    assertEquals({{response_body}}, response.body());
  }
}
)";

inline constexpr std::string_view k_kotlin = R"(package com.example.pact

import au.com.dius.pact.consumer.MockServer
import au.com.dius.pact.consumer.dsl.PactDslWithProvider
import au.com.dius.pact.consumer.junit5.PactConsumerTestExt
import au.com.dius.pact.consumer.junit5.PactTestFor
import au.com.dius.pact.core.model.V4Pact
import au.com.dius.pact.core.model.annotations.Pact
import java.net.URI
import java.net.http.HttpClient
import java.net.http.HttpRequest
import java.net.http.HttpResponse
import org.junit.jupiter.api.Assertions.assertEquals
import org.junit.jupiter.api.Test
import org.junit.jupiter.api.extension.ExtendWith

@ExtendWith(PactConsumerTestExt::class)
@PactTestFor(providerName = "{{resource}}-api")
class {{Resource}}ApiPactTest {

    @Pact(consumer = "{{resource}}-client")
    fun {{lower_method}}{{Resource}}(builder: PactDslWithProvider): V4Pact =
        builder
            .uponReceiving({{quoted_description}})
            .method("{{method}}")
            .path({{quoted_path}})
{{#request}}            .body({{request_body}}, "application/json")
{{/request}}            .willRespondWith()
            .status({{status}})
            .body({{response_body}}, {{quoted_content_type}})
            .toPact(V4Pact::class.java)

    @Test
    @PactTestFor(pactMethod = "{{lower_method}}{{Resource}}")
    fun {{lower_method}}{{Resource}}(mockServer: MockServer) {
        val request = HttpRequest.newBuilder(URI.create(mockServer.getUrl() + {{quoted_path}}))
            .method("{{method}}", HttpRequest.BodyPublishers.{{#request}}ofString({{request_body}}){{/request}}{{^request}}noBody(){{/request}})
            .build()
        val response = HttpClient.newHttpClient().send(request, HttpResponse.BodyHandlers.ofString())

        assertEquals({{status}}, response.statusCode())
        assertEquals({{response_body}}, response.body())
    }
}
)";

inline constexpr std::string_view k_go = R"(package {{resource}}

import (
	"fmt"
	"net/http"
{{#request}}	"strings"
{{/request}}	"testing"

	"github.com/pact-foundation/pact-go/v2/consumer"
	"github.com/pact-foundation/pact-go/v2/matchers"
	"github.com/stretchr/testify/assert"
)

func Test{{Method}}{{Resource}}(t *testing.T) {
	provider, err := consumer.NewV4Pact(consumer.MockHTTPProviderConfig{
		Consumer: "{{resource}}-client",
		Provider: "{{resource}}-api",
	})
	assert.NoError(t, err)

	err = provider.
		AddInteraction().
		UponReceiving({{quoted_description}}).
		WithRequest("{{method}}", {{quoted_path}}{{#request}}, func(b *consumer.V4RequestBuilder) {
			b.Header("Content-Type", matchers.S("application/json"))
			b.Body("application/json", []byte({{request_body}}))
		}{{/request}}).
		WillRespondWith({{status}}, func(b *consumer.V4ResponseBuilder) {
			b.Header("Content-Type", matchers.S({{quoted_content_type}}))
			b.Body({{quoted_content_type}}, []byte({{response_body}}))
		}).
		ExecuteTest(t, func(config consumer.MockServerConfig) error {
			url := fmt.Sprintf("http://%s:%d%s", config.Host, config.Port, {{quoted_path}})
			request, err := http.NewRequest("{{method}}", url, {{#request}}strings.NewReader({{request_body}}){{/request}}{{^request}}nil{{/request}})
			if err != nil {
				return err
			}
			response, err := http.DefaultClient.Do(request)
			if err != nil {
				return err
			}
			defer response.Body.Close()
			assert.Equal(t, {{status}}, response.StatusCode)
			return nil
		})
	assert.NoError(t, err)
}
)";

inline constexpr std::string_view k_dotnet = R"(using System.Net;
using System.Net.Http;
using System.Text;
using System.Threading.Tasks;
using PactNet;
using Xunit;

namespace {{Resource}}.Pact.Tests;

public class {{Resource}}ApiPactTests
{
    private readonly IPactBuilderV4 pact =
        Pact.V4("{{resource}}-client", "{{resource}}-api", new PactConfig()).WithHttpInteractions();

    [Fact]
    public async Task {{Method}}{{Resource}}()
    {
        pact.UponReceiving({{quoted_description}})
            .WithRequest(new HttpMethod("{{method}}"), {{quoted_path}})
{{#request}}            .WithBody({{request_body}}, "application/json")
{{/request}}            .WillRespond()
            .WithStatus((HttpStatusCode){{status}})
            .WithBody({{response_body}}, {{quoted_content_type}});

        await pact.VerifyAsync(async context =>
        {
            using var client = new HttpClient { BaseAddress = context.MockServerUri };
            using var request = new HttpRequestMessage(new HttpMethod("{{method}}"), {{quoted_path}});
{{#request}}            request.Content = new StringContent({{request_body}}, Encoding.UTF8, "application/json");
{{/request}}            var response = await client.SendAsync(request);

            Assert.Equal((HttpStatusCode){{status}}, response.StatusCode);
            Assert.Equal({{response_body}}, await response.Content.ReadAsStringAsync());
        });
    }
}
)";

inline constexpr std::string_view k_swift = R"(import PactSwift
import XCTest

final class {{Resource}}ApiPactTests: XCTestCase {

    static let mockService = MockService(consumer: "{{resource}}-client", provider: "{{resource}}-api")

    func test{{Method}}{{Resource}}() {
        Self.mockService
            .uponReceiving({{quoted_description}})
            .withRequest(
                method: .{{method}},
                path: {{quoted_path}}{{#request}},
                headers: ["Content-Type": "application/json"],
                body: {{request_body}}{{/request}}
            )
            .willRespondWith(
                status: {{status}},
                headers: ["Content-Type": {{quoted_content_type}}],
                body: {{response_body}}
            )

        Self.mockService.run { baseURL, done in
            var request = URLRequest(url: URL(string: baseURL + {{quoted_path}})!)
            request.httpMethod = "{{method}}"
{{#request}}            request.setValue("application/json", forHTTPHeaderField: "Content-Type")
            request.httpBody = Data({{quoted_request}}.utf8)
{{/request}}            URLSession.shared.dataTask(with: request) { _, response, error in
                XCTAssertNil(error)
                XCTAssertEqual((response as? HTTPURLResponse)?.statusCode, {{status}})
                done()
            }.resume()
        }
    }
}
)";

inline constexpr std::string_view k_php = R"(<?php

namespace App\Tests\Pact;

use GuzzleHttp\Client;
use PhpPact\Consumer\InteractionBuilder;
use PhpPact\Consumer\Model\ConsumerRequest;
use PhpPact\Consumer\Model\ProviderResponse;
use PhpPact\Standalone\MockService\MockServerConfig;
use PHPUnit\Framework\TestCase;

class {{Resource}}ApiPactTest extends TestCase
{
    public function test{{Method}}{{Resource}}(): void
    {
        $request = new ConsumerRequest();
        $request
            ->setMethod('{{method}}')
            ->setPath({{quoted_path}}){{#request}}
            ->addHeader('Content-Type', 'application/json')
            ->setBody({{request_body}}){{/request}};

        $response = new ProviderResponse();
        $response
            ->setStatus({{status}})
            ->addHeader('Content-Type', {{quoted_content_type}})
            ->setBody({{response_body}});

        $config = new MockServerConfig();
        $config->setConsumer('{{resource}}-client');
        $config->setProvider('{{resource}}-api');

        $builder = new InteractionBuilder($config);
        $builder
            ->uponReceiving({{quoted_description}})
            ->with($request)
            ->willRespondWith($response);

        $client = new Client(['base_uri' => (string) $config->getBaseUri(), 'http_errors' => false]);
        $result = $client->request('{{method}}', {{quoted_path}}{{#request}}, [
            'headers' => ['Content-Type' => 'application/json'],
            'body' => {{quoted_request}},
        ]{{/request}});

        $this->assertSame({{status}}, $result->getStatusCode());
        $this->assertTrue($builder->verify());
    }
}
)";

}  // namespace corvane_ai::standin::templates
