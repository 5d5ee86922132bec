#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/journal_record.h"

// A journal record as one line of JSON (JSON Lines), and a journal read back. Each line ends
// with the SHA-256 of the rest of it ("lineSha256"), so that a line cut short, edited by
// hand or written by something else is told apart from one this program wrote, and skipped.
namespace quensel::record {

// The record as one line, LF at the end. Valid UTF-8 whatever bytes its texts hold; they
// come back byte for byte from RecordFromLine.
std::string JournalLine(const JournalRecord& record);

// What to append to a journal for `record`: its line, after a line end when the journal's
// last line was cut short (its file does not end in LF), so that a torn line never swallows
// the next record. Written whole with one append.
std::string JournalAppendText(const JournalRecord& record, bool journalEndsMidLine);

// The record a line (without its LF) holds; nullopt with the reason in `why` for a line
// that is not one this program wrote whole.
std::optional<JournalRecord> RecordFromLine(std::string_view line, std::string& why);

struct JournalReading {
  std::vector<JournalRecord> records;  // in the journal's order: oldest first
  // One per line skipped: "Journal line 7 skipped: ..."; for the caller to tell, never to
  // trust.
  std::vector<std::string> notes;
};

// Every whole, intact record of a journal's text. Empty lines are passed over silently; a
// last line without its LF is a torn write and skipped with a note.
JournalReading ReadJournal(std::string_view text);

}  // namespace quensel::record
