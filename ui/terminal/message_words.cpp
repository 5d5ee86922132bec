/*
 * Names the parts of a message box for the terminal. Each enum has one constexpr table whose rows
 * pair a value with its JSON name and, for icons and answers, the word its lines show. Every
 * public function looks up its row by key through the one generic Find and picks the member it
 * needs.
 */
#include "ui/terminal/message_words.h"

#include <algorithm>
#include <array>
#include <functional>

namespace quensel::cli {
namespace {

struct IconWords {
  Icon key;
  std::string_view json;
  std::string_view prefix;
};
constexpr std::array<IconWords, 3> kIcons{{
    {Icon::kNone, "none", "Question:"},
    {Icon::kWarning, "warning", "Warning:"},
    {Icon::kError, "error", "Error:"},
}};

struct ButtonsWords {
  Buttons key;
  std::string_view json;
};
constexpr std::array<ButtonsWords, 3> kButtons{{
    {Buttons::kOk, "ok"},
    {Buttons::kOkCancel, "ok-cancel"},
    {Buttons::kYesNo, "yes-no"},
}};

struct AnswerWords {
  Answer key;
  std::string_view json;
  std::string_view button;
};
constexpr std::array<AnswerWords, 4> kAnswers{{
    {Answer::kOk, "ok", "OK"},
    {Answer::kCancel, "cancel", "Cancel"},
    {Answer::kYes, "yes", "Yes"},
    {Answer::kNo, "no", "No"},
}};

// The row of `table` for `key`; every value has one, so the empty text is never given.
template <class Table, class Key, class Member>
std::string_view Find(const Table& table, Key key, Member member) {
  // The projection compares each row's key member with key, so row order does not matter, and the
  // first matching row wins.
  const auto found = std::ranges::find(table, key, &Table::value_type::key);
  // The pointer-to-member picks the wanted field of the found row: Find(kAnswers, Answer::kNo,
  // &AnswerWords::button) gives "No".
  return found == table.end() ? std::string_view() : (*found).*member;
}

}  // namespace

std::string_view JsonName(Icon icon) { return Find(kIcons, icon, &IconWords::json); }
std::string_view LinePrefix(Icon icon) { return Find(kIcons, icon, &IconWords::prefix); }
std::string_view JsonName(Buttons buttons) { return Find(kButtons, buttons, &ButtonsWords::json); }
std::string_view JsonName(Answer answer) { return Find(kAnswers, answer, &AnswerWords::json); }
std::string_view ButtonWord(Answer answer) { return Find(kAnswers, answer, &AnswerWords::button); }

}  // namespace quensel::cli
