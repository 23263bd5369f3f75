#include "core/settings/settings_reader.h"

#include <set>
#include <string>
#include <vector>

#include "core/settings/settings_fields.h"
#include "core/settings/settings_json.h"
#include "core/util/json.h"

namespace orvale {

namespace {

constexpr std::size_t kMaxDepth = 128;

// Builds the document from parser events, refusing what the default parser lets through:
// a duplicated field at the top level and nesting beyond kMaxDepth. Inside nested objects a
// repeated key keeps its last value.
class StrictDomBuilder {
 public:
  bool null() { return put(nullptr); }
  bool boolean(bool b) { return put(b); }
  bool number_integer(Json::number_integer_t n) { return put(n); }
  bool number_unsigned(Json::number_unsigned_t n) { return put(n); }
  bool number_float(Json::number_float_t n, const std::string&) { return put(n); }
  bool string(std::string& s) { return put(std::move(s)); }
  bool binary(Json::binary_t&) { return refuse("unexpected binary value"); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    if (open_.size() == 1 && settings_detail::find_field(k) && !seen_.insert(k).second)
      return refuse("duplicate field `" + k + "`");
    slot_ = &(*open_.back())[k];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
    return refuse(e.what());
  }

  Json& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  bool refuse(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // Places a value where the parser is: the root, the next array element or the pending key.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool put(Json value) {
    place(std::move(value));
    return true;
  }

  bool open(Json container) {
    if (open_.size() >= kMaxDepth) return refuse("recursion limit exceeded");
    open_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  Json root_;
  // The containers being filled, outermost first. A pointer stays valid while its container
  // is open: only the innermost open container gains members.
  std::vector<Json*> open_;
  Json* slot_ = nullptr;
  std::set<std::string> seen_;
  std::string error_;
};

}  // namespace

Result<Settings> parse_settings_text(std::string_view text) {
  // The default parser skips a leading byte-order mark; the file must not have one.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark before the value");
  // The lexer takes a NUL byte for the end of the input and would not see what follows it.
  if (text.find('\0') != std::string_view::npos) return fail("NUL byte in the text");
  StrictDomBuilder builder;
  if (!Json::sax_parse(text, &builder, Json::input_format_t::json, /*strict=*/true,
                       /*ignore_comments=*/false))
    return fail(builder.error().empty() ? "invalid JSON" : builder.error());
  return deserialize_settings(builder.root());
}

}  // namespace orvale
