/*
 * Builds JSON text in one string through chained calls. Every value call first goes through Key,
 * which puts a comma before each item but the first in its container and a quoted key when one is
 * given. Begin and End calls open and close objects and arrays; the writer does not check that
 * they pair up.
 */
#include "tools/quensel-cli/json_writer.h"

#include <cstdio>

namespace quensel::cli {

std::string JsonWriter::Quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;  // UTF-8 passes as it is
        }
    }
  }
  return out + "\"";
}

void JsonWriter::Key(std::string_view key) {
  // first_ is true just after an opening bracket, so the first item there gets no comma.
  if (!first_) text_ += ',';
  first_ = false;
  if (!key.empty()) text_ += Quote(key) + ':';
}

JsonWriter& JsonWriter::BeginObject(std::string_view key) {
  Key(key);
  text_ += '{';
  first_ = true;
  return *this;
}
JsonWriter& JsonWriter::EndObject() {
  text_ += '}';
  first_ = false;
  return *this;
}
JsonWriter& JsonWriter::BeginArray(std::string_view key) {
  Key(key);
  text_ += '[';
  first_ = true;
  return *this;
}
JsonWriter& JsonWriter::EndArray() {
  text_ += ']';
  first_ = false;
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
  // The fragment goes in unchecked; trailing newlines and spaces are cut first, so "{}\n" ends at
  // the brace.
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

}  // namespace quensel::cli
