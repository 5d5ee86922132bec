/*
 * Writes a JournalRecord as one line of JSON ending in a SHA-256 check, and reads such lines back
 * into records. JournalLine builds the object with JsonWriter, hashes the finished text, and
 * splices a lineSha256 member in before the last brace. RecordFromLine undoes the splice and
 * checks the hash. It then parses with nlohmann::json and hands the object to RecordFromJson,
 * whose Reader accepts each member only in the type JournalLine writes. On the way in, every
 * string passes through BytesOf, which reverses JsonString's "\xNN" convention for bytes that are
 * not valid UTF-8. ReadJournal splits a whole journal into lines, keeps every record that reads,
 * and adds a note for each line it skips.
 */
#include "record/journal_line.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "json/json_writer.h"
#include "record/sha256.h"

namespace quensel::record {

namespace {

using Json = nlohmann::json;

// RecordFromLine finds the check by this exact text at a fixed distance from the line's end, so
// writing and reading must use the same constant.
constexpr std::string_view kCheckMember = ",\"lineSha256\":\"";

// 0x and four upper-case hex digits. These six characters are both the address's form in a
// register and the key of each model-identity member.
std::string AddressText(std::uint16_t address) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(address));
  return text;
}

// An absent value is written as null, not left out: the reader rejects a line that lacks the
// member.
void OptionalString(JsonWriter& json, std::string_view key,
                    const std::optional<std::string>& value) {
  if (value) {
    json.String(key, *value);
  } else {
    json.Null(key);
  }
}

// An absent word is written as null for the same reason; a present one is written as a plain
// number.
void OptionalWord(JsonWriter& json, std::string_view key,
                  const std::optional<std::uint16_t>& value) {
  if (value) {
    json.Number(key, *value);
  } else {
    json.Null(key);
  }
}

// A record without a unit writes "unit": null; otherwise the model identity becomes an object with
// one member per address of kModelIdentityAddresses, in order, each a number or null.
void WriteUnit(JsonWriter& json, const std::optional<UnitIdentity>& unit) {
  if (!unit) {
    json.Null("unit");
    return;
  }
  json.BeginObject("unit").String("controller", unit->controller).String("port", unit->port);
  json.BeginObject("modelIdentity");
  for (std::size_t i = 0; i < kModelIdentityAddresses.size(); ++i) {
    OptionalWord(json, AddressText(kModelIdentityAddresses[i]), unit->modelIdentity[i]);
  }
  json.EndObject().EndObject();
}

void WriteVerify(JsonWriter& json, const std::optional<VerifyFindings>& verify) {
  if (!verify) {
    json.Null("verify");
    return;
  }
  // Every register writes all eight of its members, with file and unit as null when absent, so
  // ReadVerify can require each one.
  json.BeginObject("verify")
      .String("result", verify->result)
      .String("summary", verify->summary)
      .Bool("everythingMatches", verify->everythingMatches);
  json.BeginArray("registers");
  for (const VerifyRegister& r : verify->registers) {
    json.BeginObject()
        .String("block", r.block)
        .String("address", AddressText(r.address))
        .String("key", r.key);
    OptionalString(json, "file", r.fileText);
    OptionalWord(json, "unit", r.unit);
    json.String("role", r.role).String("verdict", r.verdict).Bool("differs", r.differs);
    json.EndObject();
  }
  json.EndArray().EndObject();
}

// Undoes the one convention of JsonString that a JSON parser does not: a byte that is not
// part of valid UTF-8 stands in the value as "\xNN", and a run of backslashes before such a
// byte, or before "x" and two lower-case hex digits, is doubled.
bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
// Called only on characters IsLowerHex accepted, '0' to '9' and 'a' to 'f'; for example 'b' gives
// 11.
int HexValue(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

std::string BytesOf(std::string_view value) {
  std::string bytes;
  bytes.reserve(value.size());
  std::size_t i = 0;
  while (i < value.size()) {
    if (value[i] != '\\') {
      bytes += value[i++];
      continue;
    }
    // Counts the run of backslashes starting here; what follows the run decides whether it was
    // doubled.
    std::size_t run = 0;
    while (i + run < value.size() && value[i + run] == '\\') ++run;
    const std::size_t after = i + run;
    // An escape needs "x" and two lower-case hex digits right after the run. Upper-case digits, or
    // fewer than three characters left, make the backslashes plain text.
    const bool escape = after + 3 <= value.size() && value[after] == 'x' &&
                        IsLowerHex(value[after + 1]) && IsLowerHex(value[after + 2]);
    if (!escape) {
      // Not before an escape: the backslashes are copied one for one, and reading goes on after
      // them.
      bytes.append(run, '\\');
      i = after;
      continue;
    }
    // Before an escape the run was doubled, so half of it is literal backslashes. An odd run ends
    // in the escape's own backslash: one backslash then xff gives the byte 0xFF, two give one
    // backslash and the text "xff", and three give one backslash and the byte.
    bytes.append(run / 2, '\\');
    if (run % 2 == 1) {
      bytes += static_cast<char>(HexValue(value[after + 1]) * 16 + HexValue(value[after + 2]));
      // Skips the x and both digits, which made up the byte.
      i = after + 3;
    } else {
      i = after;  // the "x" and its digits are text
    }
  }
  return bytes;
}

// Reading: each helper says false, with the member's name in `why`, for a member that is
// missing or of the wrong type.
class Reader {
 public:
  explicit Reader(std::string& why) : why_(why) {}

  bool Text(const Json& object, const char* key, std::string& out) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return Wrong(key);
    // Every string read goes through BytesOf, so a value the writer escaped comes back as its
    // original bytes.
    out = BytesOf(it->get_ref<const std::string&>());
    return true;
  }
  bool OptionalText(const Json& object, const char* key, std::optional<std::string>& out) {
    const auto it = object.find(key);
    // A missing member is wrong even for an optional value, since absence is always written as
    // null.
    if (it == object.end()) return Wrong(key);
    if (it->is_null()) {
      out.reset();
      return true;
    }
    std::string text;
    // Text finds the key again and rejects anything but a string.
    if (!Text(object, key, text)) return false;
    out = std::move(text);
    return true;
  }
  bool OptionalWord(const Json& object, const char* key, std::optional<std::uint16_t>& out) {
    const auto it = object.find(key);
    if (it == object.end()) return Wrong(key);
    if (it->is_null()) {
      out.reset();
      return true;
    }
    // Only an unsigned integer up to 0xFFFF is a word. A negative number, a fraction or 65536
    // makes the member wrong.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFF) return Wrong(key);
    out = static_cast<std::uint16_t>(it->get<std::uint64_t>());
    return true;
  }
  bool Flag(const Json& object, const char* key, bool& out) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return Wrong(key);
    out = it->get<bool>();
    return true;
  }
  bool Address(const Json& object, const char* key, std::uint16_t& out) {
    std::string text;
    if (!Text(object, key, text)) return false;
    unsigned value = 0;
    char end = 0;
    // The text must be six characters, and sscanf must fill only the number. A count of 2 means %c
    // found something after the digits, as in "0x12 4".
    if (text.size() != 6 || std::sscanf(text.c_str(), "0x%4X%c", &value, &end) != 1) {
      return Wrong(key);
    }
    out = static_cast<std::uint16_t>(value);
    return true;
  }
  template <typename Enum>
  bool Named(const Json& object, const char* key, std::optional<Enum> (*lookUp)(std::string_view),
             Enum& out) {
    std::string text;
    if (!Text(object, key, text)) return false;
    // In this file lookUp is FaceNamed, ProcedureNamed or OutcomeNamed; a name it does not know
    // makes the member wrong.
    const std::optional<Enum> value = lookUp(text);
    if (!value) return Wrong(key);
    out = *value;
    return true;
  }
  const Json* Array(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) {
      // Failure is a null pointer rather than false, because callers iterate the returned array.
      Wrong(key);
      return nullptr;
    }
    return &*it;
  }
  bool Wrong(std::string_view key) {
    // Each failure overwrites why_. The message names the member that was found wrong last, and
    // callers stop at the first failure.
    why_ = "\"" + std::string(key) + "\" is missing or not as this program writes it";
    return false;
  }

 private:
  std::string& why_;
};

bool ReadUnit(Reader& read, const Json& line, std::optional<UnitIdentity>& out) {
  const auto it = line.find("unit");
  // "unit" must be present; null gives an empty optional, and any other non-object is wrong.
  if (it == line.end()) return read.Wrong("unit");
  if (it->is_null()) {
    out.reset();
    return true;
  }
  if (!it->is_object()) return read.Wrong("unit");
  UnitIdentity unit;
  if (!read.Text(*it, "controller", unit.controller) || !read.Text(*it, "port", unit.port)) {
    return false;
  }
  const auto model = it->find("modelIdentity");
  if (model == it->end() || !model->is_object()) return read.Wrong("modelIdentity");
  // Every address of kModelIdentityAddresses must appear as a key, each holding a word or null.
  // Keys not looked up are ignored.
  for (std::size_t i = 0; i < kModelIdentityAddresses.size(); ++i) {
    const std::string key = AddressText(kModelIdentityAddresses[i]);
    if (!read.OptionalWord(*model, key.c_str(), unit.modelIdentity[i])) return false;
  }
  out = std::move(unit);
  return true;
}

bool ReadVerify(Reader& read, const Json& line, std::optional<VerifyFindings>& out) {
  const auto it = line.find("verify");
  if (it == line.end()) return read.Wrong("verify");
  if (it->is_null()) {
    out.reset();
    return true;
  }
  if (!it->is_object()) return read.Wrong("verify");
  VerifyFindings verify;
  if (!read.Text(*it, "result", verify.result) || !read.Text(*it, "summary", verify.summary) ||
      !read.Flag(*it, "everythingMatches", verify.everythingMatches)) {
    return false;
  }
  const Json* registers = read.Array(*it, "registers");
  if (!registers) return false;
  // Each register is read in full before it is kept, and the first wrong member rejects the whole
  // line.
  for (const Json& item : *registers) {
    if (!item.is_object()) return read.Wrong("registers");
    VerifyRegister r;
    if (!read.Text(item, "block", r.block) || !read.Address(item, "address", r.address) ||
        !read.Text(item, "key", r.key) || !read.OptionalText(item, "file", r.fileText) ||
        !read.OptionalWord(item, "unit", r.unit) || !read.Text(item, "role", r.role) ||
        !read.Text(item, "verdict", r.verdict) || !read.Flag(item, "differs", r.differs)) {
      return false;
    }
    verify.registers.push_back(std::move(r));
  }
  out = std::move(verify);
  return true;
}

std::optional<JournalRecord> RecordFromJson(const Json& line, std::string& why) {
  Reader read(why);
  JournalRecord record;
  std::string time;
  // Members are read in the order JournalLine writes them, and the first one missing or of the
  // wrong type ends the reading with its name in why.
  if (!read.Text(line, "time", time)) return std::nullopt;
  const std::optional<RunTime> runTime = RunTimeFromText(time);
  // A string that RunTimeFromText rejects is reported as a wrong "time", like a missing one.
  if (!runTime) {
    read.Wrong("time");
    return std::nullopt;
  }
  record.time = *runTime;
  if (!read.Text(line, "tool", record.tool) || !read.Text(line, "version", record.toolVersion) ||
      !read.Named(line, "face", &FaceNamed, record.face) ||
      !read.Text(line, "operator", record.operatorName) ||
      !read.Text(line, "computer", record.computer) ||
      !read.Named(line, "procedure", &ProcedureNamed, record.procedure) ||
      !read.Text(line, "dataFile", record.dataFile) || !ReadUnit(read, line, record.unit) ||
      !read.Named(line, "outcome", &OutcomeNamed, record.outcome)) {
    return std::nullopt;
  }
  const Json* reasons = read.Array(line, "reasons");
  if (!reasons) return std::nullopt;
  for (const Json& reason : *reasons) {
    if (!reason.is_string()) {
      read.Wrong("reasons");
      return std::nullopt;
    }
    // Reasons keep their order, and each is decoded by BytesOf like every other string.
    record.reasons.push_back(BytesOf(reason.get_ref<const std::string&>()));
  }
  const Json* kept = read.Array(line, "keptFiles");
  if (!kept) return std::nullopt;
  for (const Json& item : *kept) {
    KeptFile file;
    // A kept file must be an object with string members name and sha256. Any flaw is reported as
    // "keptFiles", overwriting the inner member's name.
    if (!item.is_object() || !read.Text(item, "name", file.name) ||
        !read.Text(item, "sha256", file.sha256)) {
      read.Wrong("keptFiles");
      return std::nullopt;
    }
    record.keptFiles.push_back(std::move(file));
  }
  // Both data-file hashes must be present, as a string or null, before the verify findings are
  // read last.
  if (!read.OptionalText(line, "dataFileBefore", record.dataFileBefore) ||
      !read.OptionalText(line, "dataFileAfter", record.dataFileAfter) ||
      !ReadVerify(read, line, record.verify)) {
    return std::nullopt;
  }
  return record;
}

}  // namespace

std::string JournalLine(const JournalRecord& record) {
  JsonWriter json;
  // kind and format come first; RecordFromLine checks both before it reads anything else.
  json.BeginObject()
      .String("kind", kKind)
      .Number("format", kFormat)
      .String("time", RunTimeText(record.time))
      .String("tool", record.tool)
      .String("version", record.toolVersion)
      .String("face", FaceName(record.face))
      .String("operator", record.operatorName)
      .String("computer", record.computer)
      .String("procedure", ProcedureName(record.procedure))
      .String("dataFile", record.dataFile);
  WriteUnit(json, record.unit);
  json.String("outcome", OutcomeName(record.outcome));
  json.BeginArray("reasons");
  for (const std::string& reason : record.reasons) json.String({}, reason);
  json.EndArray();
  json.BeginArray("keptFiles");
  for (const KeptFile& file : record.keptFiles) {
    json.BeginObject().String("name", file.name).String("sha256", file.sha256).EndObject();
  }
  json.EndArray();
  OptionalString(json, "dataFileBefore", record.dataFileBefore);
  OptionalString(json, "dataFileAfter", record.dataFileAfter);
  WriteVerify(json, record.verify);
  json.EndObject();
  // The check covers every byte before it: the object as written, its closing brace included.
  std::string line = json.text();
  // The hash covers the object exactly as JsonWriter produced it. The final "}" is then removed so
  // the check can go in as the last member, and the brace is written again after it.
  const std::string check = Sha256Hex(line);
  line.pop_back();
  line += kCheckMember;
  line += check;
  // The line ends in LF; ReadJournal treats a line without one as cut short.
  line += "\"}\n";
  return line;
}

std::string JournalAppendText(const JournalRecord& record, bool journalEndsMidLine) {
  // After a journal whose last line was cut short, the LF comes first so the new record starts a
  // line of its own instead of running on from the broken text.
  std::string text = journalEndsMidLine ? "\n" : "";
  text += JournalLine(record);
  return text;
}

std::optional<JournalRecord> RecordFromLine(std::string_view line, std::string& why) {
  // ...,"lineSha256":"<64 hex digits>"}
  constexpr std::size_t kTail = kCheckMember.size() + 64 + 2;
  // The line arrives without its LF. It must end in the check member, 64 characters, and "\"}",
  // and be at least two characters longer than that tail; anything else is not this program's
  // record.
  if (line.size() < kTail + 2 || line.substr(line.size() - 2) != "\"}" ||
      line.substr(line.size() - kTail, kCheckMember.size()) != kCheckMember) {
    why = "not a whole record of this program (no line check at its end)";
    return std::nullopt;
  }
  // size() - 66 is where the 64 digits begin, before the two closing characters.
  const std::string_view check = line.substr(line.size() - 66, 64);
  // Rebuilds the exact text JournalLine hashed: everything before the check member, with the brace
  // that was removed put back.
  std::string covered(line.substr(0, line.size() - kTail));
  covered += '}';
  // Any change to the covered bytes or to the check itself fails here, before any JSON is parsed.
  if (Sha256Hex(covered) != check) {
    why = "changed since it was written (its line check does not hold)";
    return std::nullopt;
  }
  // Parsed without exceptions, so malformed text gives a discarded value. The check member is not
  // in covered, so RecordFromJson never sees it.
  const Json json = Json::parse(covered, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    why = "not JSON";
    return std::nullopt;
  }
  const auto kind = json.find("kind");
  if (kind == json.end() || !kind->is_string() || kind->get<std::string>() != kKind) {
    why = "not a journal record";
    return std::nullopt;
  }
  const auto format = json.find("format");
  // Only format kFormat is read; a record in any other format is skipped with its own note rather
  // than misread.
  if (format == json.end() || !format->is_number_integer() || format->get<long long>() != kFormat) {
    why = "a format this version does not read";
    return std::nullopt;
  }
  return RecordFromJson(json, why);
}

JournalReading ReadJournal(std::string_view text) {
  JournalReading reading;
  std::size_t start = 0;
  // Numbers count every line from 1, empty ones included, so a note's number matches the line's
  // position in the text.
  int number = 0;
  while (start < text.size()) {
    ++number;
    const std::size_t end = text.find('\n', start);
    const bool whole = end != std::string_view::npos;
    const std::string_view line = text.substr(start, whole ? end - start : text.size() - start);
    start = whole ? end + 1 : text.size();
    // Empty lines are passed over without a note, but they still take a number.
    if (line.empty()) continue;
    const std::string skipped = "Journal line " + std::to_string(number) + " skipped: ";
    // A final line without LF is never parsed, even if it holds a whole record.
    if (!whole) {
      reading.notes.push_back(skipped + "cut short (no line end)");
      continue;
    }
    std::string why;
    // A line that fails does not stop the reading; the records after it are still read.
    std::optional<JournalRecord> record = RecordFromLine(line, why);
    if (record) {
      reading.records.push_back(std::move(*record));
    } else {
      reading.notes.push_back(skipped + why);
    }
  }
  return reading;
}

}  // namespace quensel::record
