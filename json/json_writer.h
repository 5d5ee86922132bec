#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quensel {

// A JSON document written in order: objects and arrays opened and closed by the caller,
// commas placed here, every string escaped here and only here.
class JsonWriter {
 public:
  // kCompact: not a space in the document. kSpaced: ": " after a key and ", " between
  // members, for a document a person reads too.
  enum class Spacing { kCompact, kSpaced };
  // A container on one line (kInline), or each of its members on a line of its own, indented
  // two spaces a level, and its closing bracket on the next line (kLinePerMember).
  enum class Lines { kInline, kLinePerMember };

  explicit JsonWriter(Spacing spacing = Spacing::kCompact) : spacing_(spacing) {}

  JsonWriter& BeginObject(std::string_view key = {}, Lines lines = Lines::kInline);
  JsonWriter& EndObject();
  JsonWriter& BeginArray(std::string_view key = {}, Lines lines = Lines::kInline);
  JsonWriter& EndArray();
  JsonWriter& String(std::string_view key, std::string_view value);
  JsonWriter& Number(std::string_view key, long long value);
  JsonWriter& Bool(std::string_view key, bool value);
  JsonWriter& Null(std::string_view key);
  // A value that is a JSON document already.
  JsonWriter& Raw(std::string_view key, std::string_view json);

  const std::string& text() const { return text_; }

  // `text` as a JSON string literal, quotes included.
  static std::string Quote(std::string_view text);

 private:
  void Key(std::string_view key);
  void Open(char bracket, Lines lines);
  void Close(char bracket);
  bool LinePerMember() const { return !open_.empty() && open_.back() == Lines::kLinePerMember; }
  std::string LineBreak() const { return '\n' + std::string(2 * open_.size(), ' '); }

  Spacing spacing_;
  std::string text_;
  bool first_ = true;
  std::vector<Lines> open_;  // the containers not yet closed, outermost first
};

}  // namespace quensel
