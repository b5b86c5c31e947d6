#include "cycle/HttpDynDnsUpdateClient.hpp"

#include "support/FakeServiceTest.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

using Lines = std::vector<std::pair<ClientLog::Level, std::string>>;
using Address = std::optional<std::string>;

constexpr const char* fakeHost = "home.example.net";
constexpr const char* fakeKey = "dyndns_testkey123456";

class HttpDynDnsUpdateClientTest : public FakeServiceTest {
protected:
    void SetUp() override {
        FakeServiceTest::SetUp();
        environment_.set("KORVANE_SERVER_BASE_URL", fake_->baseUrl());
    }

    HttpDynDnsUpdateClient client(std::string hostname = fakeHost, std::string apiKey = fakeKey,
                                  std::chrono::milliseconds sessionTimeout = 15s,
                                  std::chrono::milliseconds requestTimeout = 60s) {
        ClientConfiguration config;
        config.hostname = std::move(hostname);
        config.apiKey = std::move(apiKey);
        ClientLog log([this](ClientLog::Level level, const std::string& message) {
            lines_.emplace_back(level, message);
        });
        return HttpDynDnsUpdateClient(config, log, sessionTimeout, requestTimeout);
    }

    // The one update request the fake received.
    static nlohmann::json onlyUpdateRequest() {
        nlohmann::json log = fake_->requests("/nic/update");
        EXPECT_EQ(log.size(), 1u);
        return log.empty() ? nlohmann::json::object() : log.at(0);
    }

    // A transfer failure, whose text must never carry the key.
    std::string transportFailure(HttpDynDnsUpdateClient& c) {
        try {
            c.send("192.0.2.1", std::nullopt);
        } catch (const TransportError& error) {
            std::string text = error.what();
            EXPECT_EQ(text.find(fakeKey), std::string::npos) << text;
            return text;
        }
        ADD_FAILURE() << "no TransportError";
        return {};
    }

    Lines lines_;
};

TEST_F(HttpDynDnsUpdateClientTest, SendsOneAuthenticatedRequestAndParsesTheAnswer) {
    auto c = client();
    DynDnsResponse response = c.send("203.0.113.7", "2001:db8::7");
    EXPECT_EQ(response, (DynDnsResponse{DynDnsResponseCode::good, "good 203.0.113.7", "203.0.113.7"}));
    EXPECT_TRUE(lines_.empty());

    nlohmann::json request = onlyUpdateRequest();
    EXPECT_EQ(request.at("method"), "GET");
    EXPECT_EQ(request.at("query"), "hostname=home.example.net&myip=203.0.113.7&myipv6=2001:db8::7");
    EXPECT_EQ(FakeService::header(request, "Authorization"),
              "Basic aG9tZS5leGFtcGxlLm5ldDpkeW5kbnNfdGVzdGtleTEyMzQ1Ng==");
    EXPECT_EQ(FakeService::header(request, "User-Agent"), "RuzEdaRoredo-macOS/0.24.0");
    EXPECT_EQ(FakeService::header(request, "Cookie"), std::nullopt);
}

struct QueryCase {
    const char* name;
    Address ipv4;
    Address ipv6;
    const char* query;
};

class HttpDynDnsUpdateClientQuery : public HttpDynDnsUpdateClientTest,
                                    public ::testing::WithParamInterface<QueryCase> {};

TEST_P(HttpDynDnsUpdateClientQuery, CarriesOnlyThePresentAddressesInOrder) {
    const QueryCase& c = GetParam();
    auto updater = client();
    updater.send(c.ipv4, c.ipv6);
    EXPECT_EQ(onlyUpdateRequest().at("query"), c.query);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpDynDnsUpdateClientQuery,
    ::testing::Values(
        QueryCase{"ipv4Only", "192.0.2.1", std::nullopt, "hostname=home.example.net&myip=192.0.2.1"},
        QueryCase{"ipv6Only", std::nullopt, "2001:db8::1", "hostname=home.example.net&myipv6=2001:db8::1"},
        QueryCase{"emptyIpv4IsLeftOut", "", "2001:db8::1", "hostname=home.example.net&myipv6=2001:db8::1"},
        QueryCase{"emptyIpv6IsLeftOut", "192.0.2.1", "", "hostname=home.example.net&myip=192.0.2.1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpDynDnsUpdateClientTest, RemovesOneTrailingSlashOfTheBaseUrl) {
    environment_.set("KORVANE_SERVER_BASE_URL", fake_->baseUrl() + "/");
    auto c = client();
    c.send("192.0.2.1", std::nullopt);
    EXPECT_EQ(fake_->requests().size(), 1u);
    EXPECT_EQ(onlyUpdateRequest().at("path"), "/nic/update");
}

TEST_F(HttpDynDnsUpdateClientTest, AnEmptyBaseUrlVariableMeansTheBuiltInOne) {
    environment_.set("KORVANE_SERVER_BASE_URL", "");
    EXPECT_EQ(HttpDynDnsUpdateClient::serviceBaseUrl(), ClientConfiguration::serverBaseUrl);
    environment_.unset("KORVANE_SERVER_BASE_URL");
    EXPECT_EQ(HttpDynDnsUpdateClient::serviceBaseUrl(), ClientConfiguration::serverBaseUrl);
    environment_.set("KORVANE_SERVER_BASE_URL", "https://staging.example/");
    EXPECT_EQ(HttpDynDnsUpdateClient::serviceBaseUrl(), "https://staging.example/");
}

TEST_F(HttpDynDnsUpdateClientTest, AStrangeHostNameCannotAddQueryItems) {
    auto c = client("a&b=c+d e#f/ä", fakeKey);
    c.send("192.0.2.1", "2001:db8::1");
    nlohmann::json request = onlyUpdateRequest();
    EXPECT_EQ(request.at("query"),
              "hostname=a%26b%3Dc%2Bd%20e%23f%2F%C3%A4&myip=192.0.2.1&myipv6=2001:db8::1");
    nlohmann::json params = request.at("params");
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0], nlohmann::json::array({"hostname", "a&b=c+d e#f/ä"}));
}

TEST(HttpDynDnsUpdateClientEncoding, KeepsUnreservedCharactersAndColons) {
    EXPECT_EQ(HttpDynDnsUpdateClient::percentEncode("AZaz09-._~:"), "AZaz09-._~:");
    EXPECT_EQ(HttpDynDnsUpdateClient::percentEncode("?&=+# %/\n"), "%3F%26%3D%2B%23%20%25%2F%0A");
    EXPECT_EQ(HttpDynDnsUpdateClient::percentEncode(std::string("\xff\x00", 2)), "%FF%00");
}

TEST_F(HttpDynDnsUpdateClientTest, AnEmptyKeyStillSendsTheHostNameAndColon) {
    auto c = client(fakeHost, "");
    DynDnsResponse response = c.send("192.0.2.1", std::nullopt);
    EXPECT_EQ(response.code, DynDnsResponseCode::badAuth);
    EXPECT_TRUE(lines_.empty()); // the fake's 401 carries the word badauth
    EXPECT_EQ(FakeService::header(onlyUpdateRequest(), "Authorization"), "Basic aG9tZS5leGFtcGxlLm5ldDo=");
}

struct AnswerCase {
    const char* name;
    int status;
    std::string body;
    DynDnsResponse expected;
    bool warns;
};

class HttpDynDnsUpdateClientAnswer : public HttpDynDnsUpdateClientTest,
                                     public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(HttpDynDnsUpdateClientAnswer, ParsesABodyOrFallsBackToTheStatus) {
    const AnswerCase& c = GetParam();
    fake_->control({{"update", {{"status", c.status}, {"body", c.body}}}});
    auto updater = client();
    EXPECT_EQ(updater.send("192.0.2.1", std::nullopt), c.expected);
    if (c.warns) {
        ASSERT_EQ(lines_.size(), 1u);
        EXPECT_EQ(lines_[0].first, ClientLog::Level::warn);
        EXPECT_EQ(lines_[0].second, "Leerer Body bei HTTP " + std::to_string(c.status) +
                                        " von home.example.net — Status-Code als Fallback.");
    } else {
        EXPECT_TRUE(lines_.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpDynDnsUpdateClientAnswer,
    ::testing::Values(
        AnswerCase{"emptyWith401", 401, "", {DynDnsResponseCode::badAuth, "", std::nullopt}, true},
        AnswerCase{
            "wordWith401", 401, "badauth", {DynDnsResponseCode::badAuth, "badauth", std::nullopt}, false},
        AnswerCase{"emptyWith200", 200, "", {DynDnsResponseCode::unknown, "", std::nullopt}, true},
        AnswerCase{"blankWith400", 400, " \r\n", {DynDnsResponseCode::badParam, " \r\n", std::nullopt}, true},
        AnswerCase{"emptyWith403", 403, "", {DynDnsResponseCode::abuse, "", std::nullopt}, true},
        AnswerCase{"emptyWith502", 502, "", {DynDnsResponseCode::serverError, "", std::nullopt}, true},
        AnswerCase{"goodWith500",
                   500,
                   "good 192.0.2.1\n",
                   {DynDnsResponseCode::good, "good 192.0.2.1", "192.0.2.1"},
                   false},
        AnswerCase{"nochg", 200, "nochg", {DynDnsResponseCode::noChange, "nochg", std::nullopt}, false},
        AnswerCase{"911", 200, "911", {DynDnsResponseCode::serverError, "911", std::nullopt}, false},
        AnswerCase{
            "unknownWord", 200, "wibble", {DynDnsResponseCode::unknown, "wibble", std::nullopt}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpDynDnsUpdateClientTest, ABodyThatIsNotUtf8CountsAsEmpty) {
    // Three bytes cut from "ää": a complete "ä" and the first byte of the next one.
    fake_->control({{"update", {{"status", 401}, {"body", "ä"}, {"oversize", 3}}}});
    auto c = client();
    EXPECT_EQ(c.send("192.0.2.1", std::nullopt),
              (DynDnsResponse{DynDnsResponseCode::badAuth, "", std::nullopt}));
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].second, "Leerer Body bei HTTP 401 von home.example.net — Status-Code als Fallback.");
}

TEST_F(HttpDynDnsUpdateClientTest, AStallThrowsOnceTheSessionTimeoutPasses) {
    fake_->control({{"update", {{"stall", 30}}}});
    auto c = client(fakeHost, fakeKey, 1s, 60s);
    EXPECT_NE(transportFailure(c).find("Timeout"), std::string::npos);
    EXPECT_TRUE(lines_.empty());
}

TEST_F(HttpDynDnsUpdateClientTest, TheRequestsOwnLimitEndsItToo) {
    fake_->control({{"update", {{"stall", 30}}}});
    auto c = client(fakeHost, fakeKey, 20s, 1s);
    EXPECT_EQ(transportFailure(c), "Timeout was reached: no complete answer within 1000 milliseconds");
}

TEST_F(HttpDynDnsUpdateClientTest, AnOversizedAnswerIsATransferFailure) {
    fake_->control({{"update", {{"body", "good "}, {"oversize", 200000}}}});
    auto c = client();
    EXPECT_EQ(transportFailure(c), "Response body exceeds the limit of 65536 bytes");
}

TEST_F(HttpDynDnsUpdateClientTest, AnUntrustedServerGetsNoRequest) {
    environment_.set("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt");
    auto c = client();
    EXPECT_NE(transportFailure(c).find("certificate"), std::string::npos);
    EXPECT_TRUE(fake_->requests().empty());
}

TEST_F(HttpDynDnsUpdateClientTest, AnUnreachableServerThrows) {
    environment_.set("KORVANE_SERVER_BASE_URL",
                     "https://127.0.0.1:" + std::to_string(FakeService::unusedPort()));
    auto c = client();
    EXPECT_NE(transportFailure(c).find("onnect"), std::string::npos);
}

TEST_F(HttpDynDnsUpdateClientTest, RefusesToSendWithoutAnyAddress) {
    auto c = client();
    EXPECT_THROW(c.send(std::nullopt, std::nullopt), std::invalid_argument);
    EXPECT_THROW(c.send("", ""), std::invalid_argument);
    EXPECT_TRUE(fake_->requests().empty());
}

} // namespace
