/*
 * Builds JSON text by appending to one string. Each value method first calls Key, which writes the
 * comma before every member but the first, a line break and indent when the innermost open
 * container is kLinePerMember, and the quoted key when one is given. Open and Close push and pop
 * the stack of line styles, and first_ records whether the current container has had a member yet.
 */
#include "json/json_writer.h"

#include "json/json_text.h"

namespace quensel {

std::string JsonWriter::Quote(std::string_view text) { return JsonString(text); }

void JsonWriter::Key(std::string_view key) {
  const bool spaced = spacing_ == Spacing::kSpaced;
  if (!first_) text_ += spaced && !LinePerMember() ? ", " : ",";
  if (LinePerMember()) text_ += LineBreak();
  first_ = false;
  // An empty key writes no key, as for an array element or the outermost value.
  if (!key.empty()) text_ += Quote(key) + (spaced ? ": " : ":");
}

void JsonWriter::Open(char bracket, Lines lines) {
  text_ += bracket;
  open_.push_back(lines);
  first_ = true;
}

void JsonWriter::Close(char bracket) {
  // Read before the pop, because the innermost container's style decides the line break, while the
  // indent after the pop is the parent's, one level less.
  const bool linePerMember = LinePerMember();
  if (!open_.empty()) open_.pop_back();
  // An empty container stays "[]" or "{}" whatever its lines.
  if (linePerMember && !first_) text_ += LineBreak();
  text_ += bracket;
  // The closed container is now a member of its parent, so the parent's next member gets a comma.
  first_ = false;
}

JsonWriter& JsonWriter::BeginObject(std::string_view key, Lines lines) {
  Key(key);
  Open('{', lines);
  return *this;
}
JsonWriter& JsonWriter::EndObject() {
  Close('}');
  return *this;
}
JsonWriter& JsonWriter::BeginArray(std::string_view key, Lines lines) {
  Key(key);
  Open('[', lines);
  return *this;
}
JsonWriter& JsonWriter::EndArray() {
  Close(']');
  return *this;
}
JsonWriter& JsonWriter::String(std::string_view key, std::string_view value) {
  Key(key);
  text_ += Quote(value);
  return *this;
}
JsonWriter& JsonWriter::Number(std::string_view key, long long value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}
JsonWriter& JsonWriter::Bool(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}
JsonWriter& JsonWriter::Raw(std::string_view key, std::string_view json) {
  Key(key);
  while (!json.empty() && (json.back() == '\n' || json.back() == ' ')) json.remove_suffix(1);
  text_ += json;
  return *this;
}
JsonWriter& JsonWriter::Null(std::string_view key) {
  Key(key);
  text_ += "null";
  return *this;
}

}  // namespace quensel
