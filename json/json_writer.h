#pragma once

#include <string>
#include <string_view>

namespace quensel {

// A JSON document written in order: objects and arrays opened and closed by the caller,
// commas placed here, every string escaped here and only here.
class JsonWriter {
 public:
  JsonWriter& BeginObject(std::string_view key = {});
  JsonWriter& EndObject();
  JsonWriter& BeginArray(std::string_view key = {});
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

  std::string text_;
  bool first_ = true;
};

}  // namespace quensel
