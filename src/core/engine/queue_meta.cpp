/*
 * Converts a Meta to and from JSON. meta_to_json builds an ordered object in field order and dumps
 * it compactly. parse_meta feeds the text to the JSON library's SAX parser with MetaReader as the
 * handler, which fills the Meta event by event. MetaReader keeps the first error it records and
 * stops the parse by returning false. finish then checks that every field arrived, by key for an
 * object or by position for an array.
 */
#include "core/engine/queue_meta.h"

#include <array>
#include <limits>
#include <optional>

#include "core/util/json.h"

namespace orvale {

namespace {

// The enumerator order matches kKeys and Meta's field order. An array's i-th value fills Field(i),
// and the same index selects the entry in seen_.
enum class Field : std::uint8_t { id, kind, created, app, category, seconds };
constexpr std::size_t kFields = 6;
constexpr std::array<std::string_view, kFields> kKeys = {"id", "kind", "created", "app", "category", "seconds"};

std::optional<Field> field_named(std::string_view key) {
  for (std::size_t i = 0; i < kFields; ++i)
    if (kKeys[i] == key) return static_cast<Field>(i);
  return std::nullopt;
}

// Reads parser events straight into a Meta. Only the top level is looked at: values under
// unknown keys are skipped whatever their shape.
class MetaReader {
 public:
  bool null() { return scalar_kind("null"); }
  bool boolean(bool) { return scalar_kind("a boolean"); }
  // An integer is passed both as a double, for `seconds`, and as an int64, for `created`.
  bool number_integer(Json::number_integer_t n) { return number(static_cast<double>(n), n); }
  // A value above the int64 maximum keeps only its double. As `created` it is then the wrong type;
  // as `seconds` it is accepted.
  bool number_unsigned(Json::number_unsigned_t n) {
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return number(static_cast<double>(n), std::nullopt);
    return number(static_cast<double>(n), static_cast<std::int64_t>(n));
  }
  // A float never fills `created`, even a whole one such as 5.0.
  bool number_float(Json::number_float_t n, const std::string&) { return number(n, std::nullopt); }
  bool string(std::string& s) {
    auto field = take_slot();
    // With no slot and no recorded error the value is skipped and parsing goes on, as for an
    // unknown key or a nested value; after a refusal by take_slot this returns false.
    if (!field) return error_.empty();
    if (*field == Field::created || *field == Field::seconds) return wrong_type(*field);
    text_field(*field) = std::move(s);
    return true;
  }
  bool binary(Json::binary_t&) { return refuse("unexpected binary value"); }

  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Keys below the top level are ignored. An unknown key clears slot_, so its value is skipped. A
  // known key seen a second time is refused outright. Arrays send no key events.
  bool key(std::string& k) {
    if (depth_ != 1) return true;
    slot_ = field_named(k);
    if (slot_ && seen_[index(*slot_)]) return refuse("repeated key `" + k + "`");
    if (slot_) seen_[index(*slot_)] = true;
    return true;
  }

  // Takes the library's message unless a refusal has already been recorded.
  bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
    if (error_.empty()) error_ = e.what();
    return false;
  }

  Result<Meta> finish() {
    // An object needs all six keys and an array exactly six values. seen_ is marked only for
    // objects and values_ is counted only for arrays, so each check looks at its own counter.
    if (array_ ? values_ != kFields : !all_seen()) return fail(array_ ? "an array of six values is needed" : "a key is missing");
    return std::move(meta_);
  }
  const std::string& error() const { return error_; }

 private:
  static std::size_t index(Field f) { return static_cast<std::size_t>(f); }

  bool all_seen() const {
    for (bool seen : seen_)
      if (!seen) return false;
    return true;
  }

  bool refuse(std::string message) {
    error_ = std::move(message);
    return false;
  }

  bool wrong_type(Field field) { return refuse("`" + std::string(kKeys[index(field)]) + "` has the wrong type"); }

  // The field the next top-level value fills: none for an unknown key or a nested value. Refuses a
  // root that is not a container and a seventh array value.
  std::optional<Field> take_slot() {
    // A scalar root such as `5` or `"x"` arrives here at depth 0 and is refused.
    if (depth_ == 0) {
      refuse("an object or an array is needed");
      return std::nullopt;
    }
    if (depth_ != 1) return std::nullopt;
    if (array_) {
      if (values_ == kFields) {
        refuse("an array of six values is needed");
        return std::nullopt;
      }
      return static_cast<Field>(values_++);
    }
    // The exchange clears slot_, so a key's field is filled by at most one value.
    return std::exchange(slot_, std::nullopt);
  }

  bool scalar_kind(const char*) {
    auto field = take_slot();
    if (!field) return error_.empty();
    return wrong_type(*field);
  }

  bool number(double value, std::optional<std::int64_t> integer) {
    auto field = take_slot();
    if (!field) return error_.empty();
    if (*field == Field::seconds) {
      meta_.seconds = value;
      return true;
    }
    if (*field == Field::created && integer) {
      meta_.created = *integer;
      return true;
    }
    return wrong_type(*field);
  }

  // The root container sets the mode. A container given as a known field's value is the wrong
  // type, while one under an unknown key or deeper is only descended into. Example: in
  // {"extra":[{"id":2}],…} the inner "id" sits at depth 3 and is ignored.
  bool open(bool array) {
    if (depth_ == 0) {
      array_ = array;
    } else if (auto field = take_slot()) {
      return wrong_type(*field);
    } else if (!error_.empty()) {
      return false;
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  // The default case covers only `category`: string() refuses `created` and `seconds` before
  // calling this.
  std::string& text_field(Field field) {
    switch (field) {
      case Field::id: return meta_.id;
      case Field::kind: return meta_.kind;
      case Field::app: return meta_.app;
      default: return meta_.category;
    }
  }

  Meta meta_;
  std::size_t depth_ = 0;
  bool array_ = false;
  std::size_t values_ = 0;         // top-level array values so far
  std::optional<Field> slot_;      // the field of the last top-level key
  std::array<bool, kFields> seen_{};
  std::string error_;
};

}  // namespace

std::string meta_to_json(const Meta& meta) {
  // OrderedJson keeps insertion order, so keys come out in the order the reader's array form
  // expects.
  OrderedJson json{{"id", meta.id},   {"kind", meta.kind},         {"created", meta.created},
                   {"app", meta.app}, {"category", meta.category}, {"seconds", meta.seconds}};
  return dump_compact(json);
}

Result<Meta> parse_meta(std::string_view text) {
  // The default parser would skip a byte-order mark, which is not white space.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark before the value");
  MetaReader reader;
  // With strict on, anything after the value is an error; with comments not ignored, a comment is
  // an error too.
  if (!Json::sax_parse(text, &reader, Json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false))
    return fail(reader.error().empty() ? "invalid JSON" : reader.error());
  // finish runs only after a complete parse, so the depth has returned to zero.
  return reader.finish();
}

}  // namespace orvale
