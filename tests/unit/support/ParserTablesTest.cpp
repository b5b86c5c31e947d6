// The shared text helpers as tables: internet date-times, decimal integers, Unicode, URLs as shown and strict
// JSON.
#include "support/DecimalInteger.hpp"
#include "support/JsonStrict.hpp"
#include "support/Rfc3339.hpp"
#include "support/Unicode.hpp"
#include "support/UrlText.hpp"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace std::chrono;
using Time = system_clock::time_point;
using Pieces = std::vector<std::string_view>;

Time at(year_month_day date, seconds time = seconds{0}) {
    return time_point_cast<system_clock::duration>(sys_days{date} + time);
}

// clang-format off
const std::pair<const char*, Time> validTimes[] = {
    {"2026-01-31T08:15:00Z", at(2026y / January / 31, 29700s)},
    {"2026-01-31t08:15:00z", at(2026y / January / 31, 29700s)},
    {"2026-01-31T10:15:00+02:00", at(2026y / January / 31, 29700s)},
    {"2026-01-31T02:45:00-05:30", at(2026y / January / 31, 29700s)},
    {"2026-01-01T00:30:00+01:00", at(2025y / December / 31, 84600s)},
    {"2024-02-29T12:00:00Z", at(2024y / February / 29, 43200s)}, {"2000-02-29T00:00:00Z", at(2000y / February / 29)},
    {"1969-07-20T20:17:40Z", at(1969y / July / 20, 73060s)}, {"2026-12-31T23:59:59Z", at(2026y / December / 31, 86399s)}};
const char* invalidTimes[] = {
    "2026-01-31T08:15:00.5Z", "2026-01-31T08:15:00,5Z", "2026-00-10T08:15:00Z", "2026-01-00T08:15:00Z",
    "2026-13-10T08:15:00Z", "2026-01-32T08:15:00Z", "2026-04-31T08:15:00Z", "2026-01-31T24:00:00Z",
    "2026-01-31T08:60:00Z", "2026-01-31T08:15:61Z", "2024-02-30T00:00:00Z", "2025-02-29T00:00:00Z",
    "2100-02-29T00:00:00Z", "2026-01-31T08:15:00", "2026-01-31T08:15:00Z ", "2026-01-31T08:15:00+0200",
    "2026-01-31T08:15:00+02", "2026-01-31T08:15:00+24:00", "2026-01-31T08:15:00+02:60", "2026-01-31T08:15:00+02:00Z",
    "", "2026-01-31", "2026-01-31T08:15Z", "2026-1-31T08:15:00Z", "2026/01/31T08:15:00Z", "2026-01-31 08:15:00Z"};
// clang-format on

TEST(Rfc3339, WritesWholeUtcSecondsAndReadsExactlyTheInternetFormat) {
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    EXPECT_EQ(Rfc3339::format(at(2024y / February / 29, 86399s) + 999ms), "2024-02-29T23:59:59Z");
    EXPECT_EQ(Rfc3339::format(Time{} - 1ms), "1969-12-31T23:59:59Z");
    ::unsetenv("TZ");
    ::tzset();
    for (const auto& [text, time] : validTimes) {
        EXPECT_EQ(Rfc3339::parse(text), time) << text;
    }
    // A leap second is the next minute's first.
    EXPECT_EQ(Rfc3339::parse("2016-12-31T23:59:60Z"), at(2017y / January / 1));
    for (const char* text : invalidTimes) {
        EXPECT_EQ(Rfc3339::parse(text), std::nullopt) << text;
    }
    // Dates beyond the clock's range (nanoseconds with libstdc++, microseconds with libc++) are rejected,
    // never wrapped around to another instant.
    for (const auto& [text, utc] : {std::pair{"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
                                    {"2262-04-11T23:47:17Z", "2262-04-11T23:47:17Z"},
                                    {"9999-12-31T23:59:59-23:59", "10000-01-01T23:58:59Z"}}) {
        std::optional<Time> parsed = Rfc3339::parse(text);
        EXPECT_TRUE(!parsed || Rfc3339::format(*parsed) == utc) << text;
    }
    // The clock's first and last whole seconds (libstdc++'s) are still held.
    for (const std::string text : {"1677-09-21T00:12:44Z", "2262-04-11T23:47:16Z"}) {
        std::optional<Time> parsed = Rfc3339::parse(text);
        EXPECT_TRUE(parsed && Rfc3339::format(*parsed) == text) << text;
    }
}

TEST(DecimalInteger, ReadsASignAndAsciiDigitsWithinInt64Only) {
    // clang-format off
    const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
        {"15", 15}, {"+15", 15}, {"-5", -5}, {"007", 7}, {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", std::nullopt}, {"", std::nullopt},
        {"+", std::nullopt}, {"-", std::nullopt}, {"+-5", std::nullopt}, {" 5", std::nullopt},
        {"5\n", std::nullopt}, {"1.5", std::nullopt}, {"0x10", std::nullopt}, {"\xd9\xa3", std::nullopt}};
    // clang-format on
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(DecimalInteger::parseInt64(text), value) << '"' << text << '"';
    }
}

TEST(Unicode, WhiteSpaceIsTheWholePropertyAndNothingElse) {
    for (const std::string s : {"\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00a0", "\u1680", "\u2000",
                                "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"}) {
        EXPECT_EQ(Unicode::trim(s + "a" + s + "b" + s + s), "a" + s + "b") << s;
        EXPECT_EQ(Unicode::split(s + "a" + s + s + "b" + s), (Pieces{"a", "b"})) << s;
    }
    for (const std::string s : {"\x1f", "\x7f", "\u0084", "\u180e", "\u200b", "\u2060", "\ufeff", "\u00ad"}) {
        EXPECT_EQ(Unicode::trim(s + "a" + s), s + "a" + s) << s;
        EXPECT_EQ(Unicode::split(s + "a" + s), (Pieces{s + "a" + s})) << s;
    }
    // Invalid or truncated bytes are no white space and end the trimming.
    EXPECT_EQ(Unicode::trim(" \xff "), "\xff");
    EXPECT_EQ(Unicode::trim("a \xe3\x80"), "a \xe3\x80");
    EXPECT_EQ(Unicode::trim("a\xe3\x80\x80\x80"), "a\xe3\x80\x80\x80");
    EXPECT_EQ(Unicode::split(""), Pieces{});
    // Blanks are spaces and tabs, not line ends.
    EXPECT_EQ(Unicode::trimBlanks("\t a b \u00a0\u3000"), "a b");
    EXPECT_EQ(Unicode::trimBlanks(" \u2028x\n "), "\u2028x\n");
    EXPECT_EQ(Unicode::asciiLower("BadAuth AZ ÄÖÜ ＧＯＯＤ @[`{"), "badauth az ÄÖÜ ＧＯＯＤ @[`{");
}

TEST(Unicode, Utf8GraphemesAndLettersOrNumbers) {
    for (const char* valid : {"", "é€🙂", "\xed\x9f\xbf", "\xee\x80\x80", "\xf4\x8f\xbf\xbf"}) {
        EXPECT_TRUE(Unicode::isValidUtf8(valid)) << valid;
    }
    for (const char* invalid :
         {"\xc0\xaf", "\xe0\x80\xaf", "\xf0\x80\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
          "\xf8\x88\x80\x80\x80", "a\xc3", "\xf0\x9f\x99", "\xe2\x82x", "a\x80", "\xff"}) {
        EXPECT_FALSE(Unicode::isValidUtf8(invalid)) << invalid;
    }
    // clang-format off
    const std::pair<const char*, Pieces> clusters[] = {
        {"", {}}, {"e\u0301x", {"e\u0301", "x"}}, {"a\u0301\u0323b", {"a\u0301\u0323", "b"}},
        {"a\r\nb", {"a", "\r\n", "b"}}, {"🇩🇪🇫🇷🇫", {"🇩🇪", "🇫🇷", "🇫"}}, {"👨\u200d👩\u200d👧x", {"👨\u200d👩\u200d👧", "x"}},
        {"👍🏽👍", {"👍🏽", "👍"}}, {"\u1100\u1161\u11a8가", {"\u1100\u1161\u11a8", "가"}}, {"नि", {"नि"}},
        {"a\xff\xfe\u0301", {"a", "\xff", "\xfe", "\u0301"}}, {"🇩\xff🇪🇫", {"🇩", "\xff", "🇪🇫"}}};
    // clang-format on
    for (const auto& [text, expected] : clusters) {
        EXPECT_EQ(Unicode::graphemes(text), expected) << text;
    }
    for (const char* yes :
         {"a", "ß", "e\u0301", "ж", "中", "ب", "7", "\u0663", "\uff15", "\u216b", "\u00bd"}) {
        EXPECT_TRUE(Unicode::isLetterOrNumber(yes)) << yes;
    }
    for (const char* no :
         {".", "-", "_", "\u3002", " ", "\u3000", "🙂", "🇩🇪", "\u0301", "\u200b", "", "\xff"}) {
        EXPECT_FALSE(Unicode::isLetterOrNumber(no)) << no;
    }
}

TEST(Unicode, PeerTextIsShownAsOneInertLineOfBoundedLength) {
    std::string marks;
    for (int i = 0; i < 32000; ++i) {
        marks += "\u0301";
    }
    // clang-format off
    const std::pair<std::string, std::string> cases[] = {
        {"good 203.0.113.7 ä👍🏽", "good 203.0.113.7 ä👍🏽"}, {"a\r\nb\x1b[31m\x7f\t", "a\\r\\nb\\x1B[31m\\x7F\\t"},
        {"a\u0085b\u009bc\u2028d\u2029", "a\\u0085b\\u009Bc\\u2028d\\u2029"}, {"a\xff\xc3", "a\\xFF\\xC3"},
        {"\u061c\u200e\u200f\u202a\u202e\u2066\u2069\u202f", "\\u061C\\u200E\\u200F\\u202A\\u202E\\u2066\\u2069\u202f"},
        {std::string(63, 'x') + "€", std::string(63, 'x') + "€"}, {std::string(63, 'x') + "€y", std::string(63, 'x') + "€…"},
        {std::string(63, 'x') + "\n", std::string(63, 'x') + "…"}, {"ab" + marks, "ab" + marks.substr(0, 510) + "…"}};
    // clang-format on
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(Unicode::shownPeerText(text), shown) << text.substr(0, 80);
    }
}

TEST(Unicode, HostNamesInTheirIdnaAsciiForm) {
    // clang-format off
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"api.ipify.org", "api.ipify.org"}, {"B\u00dcCHER.Example.", "xn--bcher-kva.Example."},
        {"mu\u0308nchen.de", "xn--mnchen-3ya.de"}, {"fa\u00df.de", "xn--fa-hia.de"},
        {"\u4ed6\u4eec\u4e3a\u4ec0\u4e48\u4e0d\u8bf4\u4e2d\u6587", "xn--ihqwcrb4cv8a8dqg056pqjye"},
        {"T\u1ea1isaoh\u1ecdkh\u00f4ngth\u1ec3ch\u1ec9n\u00f3iti\u1ebfngVi\u1ec7t",
         "xn--tisaohkhngthchnitingvit-kjcr8268qyxafd2f1b9g"},
        {"安室奈美恵-with-SUPER-MONKEYS", "xn---with-super-monkeys-pc58ag80a8qai00g7n9n"},
        {"成功.example", "xn--xfr327a.example"}, {"Zürich-2009.ch", "xn--zrich-2009-9db.ch"},
        {"٣٦٥.example", "xn--cibec.example"}, {std::string(55, 'a') + "é", "xn--" + std::string(55, 'a') + "-u3e"},
        {"x\u009b31m\u202e.example", std::nullopt}, {"b\u00fcch er.de", std::nullopt},
        {"b\u00fccher\xff.de", std::nullopt}, {std::string(56, 'a') + "\u00e9", std::nullopt}};
    // clang-format on
    for (const auto& [host, ascii] : cases) {
        EXPECT_EQ(Unicode::asciiHostName(host), ascii) << host;
    }
}

TEST(UrlText, OnlyThePasswordIsHidden) {
    // clang-format off
    const std::pair<const char*, const char*> cases[] = {
        {"https://u:secret@h.example:8443/ip?a=b@c", "https://u:***@c"},
        {"https://u:p@ss@h.example", "https://u:***@h.example"}, {"u:secret@h.example/x", "u:***@h.example/x"},
        {"https://u@h.example:8443/", "https://u@h.example:8443/"}, {"https://h.example/a:b@c", "https://h.example/a:b@c"},
        {"https://user:se/cret@h.example/ip", "https://user:***@h.example/ip"},
        {"https://u:s?e#c@r/et@h.example", "https://u:***@h.example"}};
    // clang-format on
    for (const auto& [url, shown] : cases) {
        EXPECT_EQ(UrlText::withoutPassword(url), shown) << url;
    }
}

// The readers' type rules and both writers are covered through config.json, ipstate.json and the manifest;
// this is what only the parser sees.
TEST(JsonStrict, ReadsOneObjectOfStrictJsonOnly) {
    EXPECT_EQ(JsonStrict::parseObject(" \n{\"a\": [1, {\"b\": null}]}\r\n").at("a").size(), 2u);
    for (const char* text : {"\"{}\"", "{\"a\":1,}", "{'a':1}", "{\"a\":01}", "{\"a\":NaN}", "{/*c*/}",
                             "{\"a\":\"\xed\xa0\x80\"}", "{\"a\":\"line\nbreak\"}"}) {
        EXPECT_THROW(JsonStrict::parseObject(text), JsonStrict::DecodeError) << text;
    }
    EXPECT_THROW(JsonStrict::parseObject(std::string_view("{}\0", 3)), JsonStrict::DecodeError);
}

} // namespace
