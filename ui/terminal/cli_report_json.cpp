/*
 * Turns a finished run's Report into the one JSON document that --json prints, and gives the mark
 * that doctor's findings carry in both that document and the text lines. ReportJson writes every
 * key in a fixed order through a single JsonWriter. outcome and controller are always present, as
 * null when unset. controllers, report and findings appear only when the report's command name is
 * list, report or doctor.
 */
#include "json/json_writer.h"
#include "ui/terminal/cli_report.h"
#include "ui/terminal/message_words.h"
#include "version/version.h"

namespace quensel::cli {
// blocking outweighs note: a finding with both set is marked problem, note alone gives note, and
// neither gives ok.
std::string_view FindingMark(const AccessFinding& finding) {
  if (finding.blocking) return "problem";
  return finding.note ? "note" : "ok";
}

std::string ReportJson(const Report& r) {
  JsonWriter w;
  w.BeginObject()
      .String("program", "quensel-cli")
      .String("version", kVersion)
      .String("command", r.command)
      .Number("exitStatus", static_cast<int>(r.status));
  if (r.outcome) {
    w.String("outcome", *r.outcome);
  } else {
    w.Null("outcome");
  }
  // withOpen adds opens and reason, with reason null when the port opened. So the top-level
  // controller has only port and identity, while list entries have all four keys.
  auto controller = [&w](std::string_view key, const ListedController& c, bool withOpen) {
    w.BeginObject(key).Number("port", c.port).String("identity", c.identity);
    if (withOpen) {
      w.Bool("opens", c.opens);
      if (c.opens) {
        w.Null("reason");
      } else {
        w.String("reason", c.reason);
      }
    }
    w.EndObject();
  };
  if (r.controller) {
    controller("controller", *r.controller, false);
  } else {
    w.Null("controller");
  }
  // Compared with the name CommandName gave, so list always writes a controllers array, empty when
  // nothing was found.
  if (r.command == "list") {
    w.BeginArray("controllers");
    for (const auto& c : r.controllers) controller({}, c, true);
    w.EndArray();
  }
  w.BeginArray("messages");
  for (const auto& m : r.messages) {
    w.BeginObject()
        .String("icon", JsonName(m.message.icon))
        .String("buttons", JsonName(m.message.buttons))
        .String("text", m.message.text)
        .String("answer", JsonName(m.answer))
        .EndObject();
  }
  w.EndArray();
  w.BeginArray("values");
  for (const auto& v : r.values) {
    w.BeginObject().String("name", v.name);
    // number and flag share the value key; a value that has neither gets no value key, only name
    // and meaning.
    if (v.number) w.Number("value", *v.number);
    if (v.flag) w.Bool("value", *v.flag);
    w.String("meaning", v.text).EndObject();
  }
  w.EndArray();
  if (r.verifyJson) w.Raw("verify", *r.verifyJson);
  if (r.command == "report") {
    w.BeginObject("report");
    if (r.reportPath) {
      w.String("path", *r.reportPath);
    } else {
      w.Null("path");
    }
    if (r.exchangeJson) {
      w.Raw("exchange", *r.exchangeJson);
    } else {
      w.Null("exchange");
    }
    w.EndObject();
  }
  if (r.command == "doctor") {
    w.BeginArray("findings");
    for (const auto& f : r.findings) {
      w.BeginObject()
          .Bool("blocking", f.blocking)
          .String("line", f.line)
          .String("mark", FindingMark(f))
          .EndObject();
    }
    w.EndArray();
  }
  w.BeginArray("filesWritten");
  for (const auto& f : r.filesWritten) w.String({}, f);
  w.EndArray();
  w.EndObject();
  return w.text() + "\n";
}

}  // namespace quensel::cli
