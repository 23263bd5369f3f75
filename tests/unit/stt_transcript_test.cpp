/*
 * Feeds sequences of raw message texts through handle_stt_message with one shared SttTranscript.
 * After each message it checks the returned kind and non-final text, and at the end it checks the
 * accumulated final text. The tables pin down how loosely typed JSON is read: only the literal
 * true counts as true, wrong types count as absent, and malformed input gives an empty update
 * rather than an error. With diarization on, the final text gets a Speaker label, set off by a
 * blank line, whenever the speaker changes.
 */
#include <gtest/gtest.h>

#include "core/stt/stt_transcript.h"

namespace orvale {
namespace {

using Kind = SttMessage::Kind;

// One message to feed and what that call alone must return. non_final holds only the non-final
// tokens of this message, never earlier ones.
struct Step {
  std::string frame;
  Kind kind;
  std::string non_final;
};

// A scenario gives whether diarization is on, the messages in order, and the final text they must
// leave.
struct Row {
  const char* name;
  bool diarize;
  std::vector<Step> steps;
  std::string final_text;
};

void run(const Row& row) {
  SCOPED_TRACE(row.name);
  // A fresh transcript for each row keeps one scenario's final text out of the next.
  SttTranscript transcript;
  for (std::size_t i = 0; i < row.steps.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    auto message = handle_stt_message(transcript, row.steps[i].frame, row.diarize);
    EXPECT_EQ(message.kind, row.steps[i].kind);
    EXPECT_EQ(message.non_final, row.steps[i].non_final);
  }
  EXPECT_EQ(transcript.final_text, row.final_text);
}

TEST(SttTranscript, FinalAndNonFinalTokens) {
  // Final tokens append to final_text across messages, while non-final tokens make up only their
  // own message's non_final. An is_final of 1, of "true" or missing counts as non-final, and
  // missing or non-string text adds nothing.
  const std::vector<Row> rows = {
      {"final text grows, non-final is per message",
       false,
       {{R"({"tokens":[{"text":"A","is_final":true},{"text":"B","is_final":true}]})", Kind::update, ""},
        {R"({"tokens":[{"text":"C","is_final":false}]})", Kind::update, "C"},
        {R"({"tokens":[]})", Kind::update, ""}},
       "AB"},
      {"only the JSON value true makes a token final",
       false,
       {{R"({"tokens":[{"text":"a","is_final":1},{"text":"b","is_final":"true"},{"text":"c"},{"text":"d","is_final":true}]})",
         Kind::update, "abc"}},
       "d"},
      {"missing or non-string text counts as empty",
       false,
       {{R"({"tokens":[{"is_final":true},{"text":5,"is_final":true},{"text":null},"bare",7,{"text":"x","is_final":true}]})",
         Kind::update, ""}},
       "x"},
      {"tokens that are not an array are no tokens",
       false,
       {{R"({"tokens":{"text":"A","is_final":true}})", Kind::update, ""}, {R"({"tokens":"A"})", Kind::update, ""}},
       ""},
      {"text that is not JSON, or not an object, is an empty message",
       false,
       {{"not json", Kind::update, ""}, {"[1,2]", Kind::update, ""}, {"", Kind::update, ""}, {"null", Kind::update, ""}},
       ""},
  };
  for (const auto& row : rows) run(row);
}

TEST(SttTranscript, AngleBracketTokensAreSkipped) {
  // Tokens such as "<end>" and "<fin>" are dropped, final or not, and with diarization their
  // speaker adds no label. The texts "<", ">", "<>", "a<b>" and "<x" are kept.
  const std::vector<Row> rows = {
      {"wrapped tokens vanish, lone brackets stay",
       false,
       {{R"({"tokens":[{"text":"Hi","is_final":true},{"text":"<end>","is_final":true},{"text":"<","is_final":true},)"
         R"({"text":">","is_final":true},{"text":"<>","is_final":true},{"text":"a<b>","is_final":true},)"
         R"({"text":"<fin>","is_final":false},{"text":"<x","is_final":false}]})",
         Kind::update, "<x"}},
       "Hi<>a<b>"},
      {"a wrapped token is no speaker change",
       true,
       {{R"({"tokens":[{"text":"A","is_final":true,"speaker":"1"},{"text":"<end>","is_final":true,"speaker":"2"},)"
         R"({"text":"B","is_final":true,"speaker":"1"}]})",
         Kind::update, ""}},
       "\n\nSpeaker 1: AB"},
  };
  for (const auto& row : rows) run(row);
}

// Speakers 1, 1, 2 give "\n\nSpeaker 1: Hello there\n\nSpeaker 2: Hi", because the second token
// repeats speaker 1 and so adds no label.
TEST(SttTranscript, SpeakerLabels) {
  // A label is written only for a final token whose speaker differs from the current one. String
  // and integer ids compare equal. Non-integer or out-of-range numbers, booleans and null give no
  // label, and tokens without a speaker continue the current one.
  const std::vector<Row> rows = {
      {"speakers 1, 1, 2",
       true,
       {{R"({"tokens":[{"text":"Hello","is_final":true,"speaker":1},{"text":" there","is_final":true,"speaker":1}]})",
         Kind::update, ""},
        {R"({"tokens":[{"text":"Hi","is_final":true,"speaker":2}]})", Kind::update, ""}},
       "\n\nSpeaker 1: Hello there\n\nSpeaker 2: Hi"},
      {"the string 2 and the integer 2 are one speaker",
       true,
       {{R"({"tokens":[{"text":"a","is_final":true,"speaker":"2"},{"text":"b","is_final":true,"speaker":2}]})", Kind::update,
         ""}},
       "\n\nSpeaker 2: ab"},
      {"numbers that are no integer, and other types, give no label",
       true,
       {{R"({"tokens":[{"text":"a","is_final":true,"speaker":2.0},{"text":"b","is_final":true,"speaker":true},)"
         R"({"text":"c","is_final":true,"speaker":9223372036854775808},{"text":"d","is_final":true,"speaker":null}]})",
         Kind::update, ""}},
       "abcd"},
      {"negative and largest integers",
       true,
       {{R"({"tokens":[{"text":"a","is_final":true,"speaker":-3},{"text":"b","is_final":true,"speaker":9223372036854775807}]})",
         Kind::update, ""}},
       "\n\nSpeaker -3: a\n\nSpeaker 9223372036854775807: b"},
      {"tokens without a label keep the last speaker",
       true,
       {{R"({"tokens":[{"text":"a","is_final":true,"speaker":"A"},{"text":"b","is_final":true},)"
         R"({"text":"c","is_final":true,"speaker":"A"}]})",
         Kind::update, ""}},
       "\n\nSpeaker A: abc"},
      {"a speaker on a non-final token is ignored",
       true,
       {{R"({"tokens":[{"text":"x","is_final":false,"speaker":"1"}]})", Kind::update, "x"},
        {R"({"tokens":[{"text":"y","is_final":true}]})", Kind::update, ""}},
       "y"},
      {"an empty final token still carries its label",
       true,
       {{R"({"tokens":[{"text":"","is_final":true,"speaker":"1"}]})", Kind::update, ""}},
       "\n\nSpeaker 1: "},
      {"without diarization speakers are ignored",
       false,
       {{R"({"tokens":[{"text":"a","is_final":true,"speaker":1},{"text":"b","is_final":true,"speaker":2}]})", Kind::update,
         ""}},
       "ab"},
  };
  for (const auto& row : rows) run(row);
}

TEST(SttTranscript, FinishedAndErrors) {
  // finished is recognized only as the JSON value true. An error_message string makes the message
  // failed even beside tokens and finished, and those tokens are not added.
  const std::vector<Row> rows = {
      {"finished only as the value true",
       false,
       {{R"({"finished":"true"})", Kind::update, ""},
        {R"({"finished":1})", Kind::update, ""},
        {R"({"finished":false})", Kind::update, ""},
        {R"({"tokens":[{"text":"A","is_final":true}],"finished":true})", Kind::finished, ""}},
       "A"},
      {"an error message wins over the tokens beside it",
       false,
       {{R"({"tokens":[{"text":"A","is_final":true}]})", Kind::update, ""},
        {R"({"error_message":"quota","tokens":[{"text":"B","is_final":true}],"finished":true})", Kind::failed, ""}},
       "A"},
      {"an error message that is not a string is ignored",
       false,
       {{R"({"error_message":42,"tokens":[{"text":"A","is_final":true}]})", Kind::update, ""}},
       "A"},
  };
  for (const auto& row : rows) run(row);

  // The error text is the service's message after "Speech service: ", without the error_code.
  SttTranscript transcript;
  auto message = handle_stt_message(transcript, R"({"error_message":"Invalid model","error_code":400})", false);
  EXPECT_EQ(message.error, "Speech service: Invalid model");
}

}  // namespace
}  // namespace orvale
