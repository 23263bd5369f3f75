/*
 * Checks the readers that turn parsed replies into a session, a device start and a sign-in poll
 * result, along with the helpers that format the sign-in code, build the sign-in page URL and pick
 * a device name. Replies are parsed from text, so number forms such as 300.0 or 3e2 reach the
 * readers typed as the parser types them. Sessions and device starts are read either from an
 * object with named members in any order or from a positional array of exact length. A wrong type,
 * a missing member or a wrong length gives nullopt, and for a poll gives Kind::failed.
 */
#include <gtest/gtest.h>

#include "core/api/device_start.h"
#include "core/api/session.h"
#include "core/api/sign_in.h"

namespace orvale {
namespace {

// Replies are read from their text, as the request helper parses them.
Json parsed(const char* text) { return Json::parse(text); }

TEST(ReadSession, ObjectAndArrayForms) {
  struct Case {
    const char* name;
    const char* reply;
    std::optional<Session> session;
  };
  // The expected value shared by every case that should read the same session.
  const Session s300{"s-1", "key", 300, "rt-v2"};
  // For a repeated member, the last one counts. maxSeconds must be a non-negative integer that
  // fits in 64 bits: 18446744073709551615 (2^64−1) is read, one more is refused, and 300.0 is
  // refused even though its value is whole. The array form must be ordered id, key, seconds,
  // model.
  const std::vector<Case> cases = {
      {"object", R"({"sessionId":"s-1","apiKey":"key","maxSeconds":300,"model":"rt-v2"})", s300},
      {"other order, extra member", R"({"model":"rt-v2","extra":[1],"maxSeconds":300,"apiKey":"key","sessionId":"s-1"})", s300},
      {"repeated member: the last counts", R"({"sessionId":"s-1","apiKey":"key","maxSeconds":300,"model":"old","model":"rt-v2"})", s300},
      {"empty texts", R"({"sessionId":"","apiKey":"","maxSeconds":0,"model":""})", Session{"", "", 0, ""}},
      {"largest seconds", R"({"sessionId":"a","apiKey":"b","maxSeconds":18446744073709551615,"model":"c"})",
       Session{"a", "b", 18446744073709551615u, "c"}},
      {"array of four", R"(["s-1","key",300,"rt-v2"])", s300},
      {"seconds with a fraction", R"({"sessionId":"s-1","apiKey":"key","maxSeconds":300.0,"model":"m"})", std::nullopt},
      {"seconds with an exponent", R"({"sessionId":"s-1","apiKey":"key","maxSeconds":3e2,"model":"m"})", std::nullopt},
      {"negative seconds", R"({"sessionId":"s-1","apiKey":"key","maxSeconds":-1,"model":"m"})", std::nullopt},
      {"seconds beyond 64 bits", R"({"sessionId":"s","apiKey":"k","maxSeconds":18446744073709551616,"model":"m"})", std::nullopt},
      {"seconds as text", R"({"sessionId":"s-1","apiKey":"key","maxSeconds":"300","model":"m"})", std::nullopt},
      {"id as number", R"({"sessionId":7,"apiKey":"key","maxSeconds":300,"model":"m"})", std::nullopt},
      {"model null", R"({"sessionId":"s","apiKey":"key","maxSeconds":300,"model":null})", std::nullopt},
      {"key missing", R"({"sessionId":"s","maxSeconds":300,"model":"m"})", std::nullopt},
      {"array of three", R"(["s-1","key",300])", std::nullopt},
      {"array of five", R"(["s-1","key",300,"m","x"])", std::nullopt},
      {"array in the wrong order", R"(["s-1",300,"key","m"])", std::nullopt},
      {"null", "null", std::nullopt},
      {"text", R"("session")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_session(parsed(c.reply)), c.session);
  }
}

// Json built in code from int literals takes the same rule as parsed text: 300 is read and -5 is
// refused.
TEST(ReadSession, IntegersBuiltInCodeCountAsIntegers) {
  EXPECT_TRUE(read_session(Json{{"sessionId", "s"}, {"apiKey", "k"}, {"maxSeconds", 300}, {"model", "m"}}));
  EXPECT_FALSE(read_session(Json{{"sessionId", "s"}, {"apiKey", "k"}, {"maxSeconds", -5}, {"model", "m"}}));
}

TEST(ReadDeviceStart, ObjectAndArrayForms) {
  struct Case {
    const char* name;
    const char* reply;
    std::optional<DeviceStart> start;
  };
  // An unknown member such as "expires" is ignored. The array form needs exactly two strings, code
  // then poll.
  const std::vector<Case> cases = {
      {"object", R"({"code":"ABCDEFGH","poll":"p-1","expires":600})", DeviceStart{"ABCDEFGH", "p-1"}},
      {"repeated member: the last counts", R"({"code":"old","poll":"p","code":"new"})", DeviceStart{"new", "p"}},
      {"array of two", R"(["ABCD","p"])", DeviceStart{"ABCD", "p"}},
      {"array of three", R"(["ABCD","p","x"])", std::nullopt},
      {"array of one", R"(["ABCD"])", std::nullopt},
      {"poll missing", R"({"code":"ABCD"})", std::nullopt},
      {"code a number", R"({"code":1234,"poll":"p"})", std::nullopt},
      {"array with a number", R"(["ABCD",5])", std::nullopt},
      {"null", "null", std::nullopt},
      {"text", R"("ABCD")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_device_start(parsed(c.reply)), c.start);
  }
}

TEST(ReadSignInPoll, PendingApprovedOrFailed) {
  using Kind = SignInPoll::Kind;
  struct Case {
    const char* name;
    const char* reply;
    SignInPoll read;
  };
  // The status is compared case-sensitively. A token is read only with "approved", where it must
  // be a string but may be empty. A token sent with "pending" is dropped, and every other status,
  // type or shape gives failed with no token.
  const std::vector<Case> cases = {
      {"pending", R"({"status":"pending"})", {Kind::pending, ""}},
      {"pending with a token", R"({"status":"pending","token":"t"})", {Kind::pending, ""}},
      {"approved", R"({"status":"approved","token":"tok-1","extra":1})", {Kind::approved, "tok-1"}},
      {"approved with an empty token", R"({"status":"approved","token":""})", {Kind::approved, ""}},
      {"approved without a token", R"({"status":"approved"})", {Kind::failed, ""}},
      {"approved with a number token", R"({"status":"approved","token":5})", {Kind::failed, ""}},
      {"denied", R"({"status":"denied"})", {Kind::failed, ""}},
      {"status in another case", R"({"status":"Pending"})", {Kind::failed, ""}},
      {"status a number", R"({"status":1})", {Kind::failed, ""}},
      {"no status", R"({"token":"t"})", {Kind::failed, ""}},
      {"array", R"(["approved","t"])", {Kind::failed, ""}},
      {"null", "null", {Kind::failed, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_sign_in_poll(parsed(c.reply)), c.read);
  }
}

// The first four characters, a hyphen, then the rest; the hyphen appears even when nothing follows
// it, so "" becomes "-". Each of "ÄÖÜß" takes two bytes, so the split falls after eight bytes.
TEST(DisplayCode, FourCharactersHyphenRest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ABCDEFGH", "ABCD-EFGH"}, {"ABCD", "ABCD-"}, {"AB", "AB-"}, {"", "-"},
      {"ABCDE", "ABCD-E"},
      // Characters, not bytes: a multi-byte character is never split.
      {"ÄÖÜßxyz", "ÄÖÜß-xyz"},
  };
  for (const auto& [code, shown] : cases) EXPECT_EQ(display_code(code), shown) << code;
}

TEST(SignInPageUrl, TheCodeCanOnlyBeTheQueryValue) {
  // Letters, digits and "-_.~" pass unchanged. Every other byte is percent-encoded in uppercase
  // hex, so "/", "?", "&", "=" and "#" in a code cannot change the path, add parameters or start a
  // fragment. A multi-byte character is encoded byte by byte, so "Ä" becomes %C3%84.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ABCD1234", "https://kestrune.com/orvale/connect?code=ABCD1234"},
      {"AB-cd_9.~", "https://kestrune.com/orvale/connect?code=AB-cd_9.~"},
      {"A&B=C", "https://kestrune.com/orvale/connect?code=A%26B%3DC"},
      {"x#frag", "https://kestrune.com/orvale/connect?code=x%23frag"},
      {"../../../evil?x=1", "https://kestrune.com/orvale/connect?code=..%2F..%2F..%2Fevil%3Fx%3D1"},
      {"a b\r\nc", "https://kestrune.com/orvale/connect?code=a%20b%0D%0Ac"},
      {"Ä", "https://kestrune.com/orvale/connect?code=%C3%84"},
      {"", "https://kestrune.com/orvale/connect?code="},
  };
  for (const auto& [code, url] : cases) EXPECT_EQ(sign_in_page_url("https://kestrune.com", code), url) << code;
}

TEST(DeviceName, ComputerNameThenHostNameThenLinux) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Env env;
    std::string device;
  };
  // COMPUTERNAME wins whenever it is set and is valid UTF-8, even when it is empty. Otherwise
  // HOSTNAME is used if it is valid UTF-8, and otherwise the name is "linux". An invalid sequence
  // counts as unset.
  const std::vector<Case> cases = {
      {"both set", {{"COMPUTERNAME", "PC-1"}, {"HOSTNAME", "host"}}, "PC-1"},
      {"empty COMPUTERNAME still counts", {{"COMPUTERNAME", ""}, {"HOSTNAME", "host"}}, ""},
      {"HOSTNAME only", {{"HOSTNAME", "desk-7"}}, "desk-7"},
      {"neither", {}, "linux"},
      {"COMPUTERNAME not UTF-8", {{"COMPUTERNAME", "PC\xff"}, {"HOSTNAME", "host"}}, "host"},
      {"neither is UTF-8", {{"COMPUTERNAME", "\xc3"}, {"HOSTNAME", "\xed\xa0\x80"}}, "linux"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(device_name(env), c.device);
  }
}

}  // namespace
}  // namespace orvale
