/*
 * Table tests for trim_white_space and two endpoint helpers. parse_stt_host turns a configured
 * address into a host, a port, a fixed path and the given CA file. is_header_value screens text
 * before it goes into a request header.
 */
#include <gtest/gtest.h>

#include "core/stt/stt_endpoint.h"
#include "core/util/unicode_text.h"

namespace orvale {
namespace {

TEST(TrimWhiteSpace, UsesTheUnicodeProperty) {
  struct Row {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Trimming follows Unicode white space: no-break and ideographic spaces go, while a zero-width
  // space stays. Bytes that are not valid UTF-8 are kept, not dropped.
  const std::vector<Row> rows = {
      {"ascii blanks and line breaks", " \t\n a  b \r\n", "a  b"},
      {"no-break and ideographic spaces", "\u00a0x\u3000", "x"},
      {"leading meeting label newlines", "\n\nSpeaker 1: hi", "Speaker 1: hi"},
      {"only white space", " \u2003\n", ""},
      {"empty", "", ""},
      {"zero-width space is not white space", "\u200bx\u200b", "\u200bx\u200b"},
      {"invalid bytes are kept", " \xff \xc3", "\xff \xc3"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(trim_white_space(row.text), row.expected);
  }
}

TEST(SttEndpoint, ReadsTheConfiguredHost) {
  struct Row {
    const char* configured;
    bool ok;
    std::string host;
    std::string port;
  };
  // Only wss, or no scheme at all, is accepted. The port defaults to 443 and must be digits from 1
  // to 65535. Any path after the host is dropped in favour of the fixed one.
  const std::vector<Row> rows = {
      {"wss://stt-rt.example.com", true, "stt-rt.example.com", "443"},
      {"wss://127.0.0.1:40123", true, "127.0.0.1", "40123"},
      {"stt.example.com:8443", true, "stt.example.com", "8443"},
      {"wss://stt.example.com/ignored/path", true, "stt.example.com", "443"},
      {"ws://stt.example.com", false, "", ""},
      {"https://stt.example.com", false, "", ""},
      {"wss://", false, "", ""},
      {"wss://host:0", false, "", ""},
      {"wss://host:65536", false, "", ""},
      {"wss://host:12x", false, "", ""},
      {"wss://host:", false, "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.configured);
    auto endpoint = parse_stt_host(row.configured, "/tmp/ca.pem");
    ASSERT_EQ(endpoint.ok(), row.ok);
    if (!row.ok) continue;
    EXPECT_EQ(endpoint->host, row.host);
    EXPECT_EQ(endpoint->port, row.port);
    EXPECT_EQ(endpoint->path, "/transcribe-websocket");
    EXPECT_EQ(endpoint->ca_file, "/tmp/ca.pem");
  }
}

TEST(SttEndpoint, HeaderValuesRefuseControlCharacters) {
  EXPECT_TRUE(is_header_value("Bearer abc-123_XYZ.=+/"));
  EXPECT_TRUE(is_header_value("Bearer a\tb c"));
  EXPECT_TRUE(is_header_value("Bearer caf\xc3\xa9"));
  // A CR LF would end the header line and start another, so control characters are refused; tab is
  // allowed, and NUL and DEL are refused.
  EXPECT_FALSE(is_header_value("Bearer a\r\nX-Evil: 1"));
  EXPECT_FALSE(is_header_value("Bearer a\nb"));
  EXPECT_FALSE(is_header_value(std::string("Bearer a\0b", 10)));
  EXPECT_FALSE(is_header_value("Bearer \x7f"));
}

}  // namespace
}  // namespace orvale
