#pragma once

// The programs' JSON documents as a strict reader takes them, so that a test asks for values
// and never for the writer's key order or spacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

namespace quensel::testing {

using Json = nlohmann::json;

// One document, valid UTF-8, nothing after it; null, and a failed check, when the text is
// not that.
inline Json Parsed(const std::string& text) {
  Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(document.is_discarded()) << text;
  return document.is_discarded() ? Json() : document;
}

// The first element of an array whose `key` is `value`; null when there is none.
inline Json ElementWith(const Json& array, const char* key, const Json& value) {
  const auto found = std::ranges::find_if(
      array, [&](const Json& e) { return e.is_object() && e.value(key, Json()) == value; });
  return found == array.end() ? Json() : *found;
}

}  // namespace quensel::testing
