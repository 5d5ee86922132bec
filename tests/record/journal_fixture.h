#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "record/journal_record.h"

// Records of runs as a technician's day makes them, for the journal, exchange and report
// tests: one unit before the exchange and one after, a quarter of an hour apart per run.
namespace quensel::record::fixture {

inline constexpr std::string_view kOldController = "ZLK-C100 SN 0047-11 old";
inline constexpr std::string_view kNewController = "ZLK-C100 SN 0047-11 new";

inline UnitIdentity Unit(std::string_view controller, std::uint16_t serialWord) {
  UnitIdentity unit;
  unit.controller = std::string(controller);
  unit.port = "COM3";
  unit.modelIdentity = {std::uint16_t{3100}, std::uint16_t{27}, serialWord};
  return unit;
}

// The `index`-th run of the day, at 09:00 plus a quarter of an hour each, in Central
// European time.
inline JournalRecord RunOf(Procedure procedure, Outcome outcome, int index) {
  JournalRecord run;
  run.time.local = {2026, 12, 18, 9 + index / 4, (index % 4) * 15, 5};
  run.time.utcOffsetMinutes = 60;
  run.tool = "Quensel";
  run.toolVersion = "1.0.0";
  run.face = Face::kQt;
  run.operatorName = "anna";
  run.computer = "service-laptop-7";
  run.procedure = procedure;
  run.dataFile = "/home/anna/Quensel/zlk.ini";
  const bool afterExchange = procedure == Procedure::kPostReplacement ||
                             procedure == Procedure::kHomeAdjustment ||
                             procedure == Procedure::kVerify;
  run.unit = afterExchange ? Unit(kNewController, 513) : Unit(kOldController, 513);
  run.outcome = outcome;
  run.dataFileBefore = "9f2c0b6a1e5d4c3b2a19f8e7d6c5b4a39281706f5e4d3c2b1a0918f7e6d5c4b3";
  run.dataFileAfter = run.dataFileBefore;
  if (procedure == Procedure::kPreReplacement && outcome == Outcome::kComplete) {
    run.keptFiles = {{"zlk-20261218-091505-before-backup.ini",
                      "9f2c0b6a1e5d4c3b2a19f8e7d6c5b4a39281706f5e4d3c2b1a0918f7e6d5c4b3"},
                     {"zlk-20261218-091522-backup.ini",
                      "04aa6c5e3f1b2d8c7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d"}};
    run.dataFileAfter = "04aa6c5e3f1b2d8c7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d";
  }
  if (outcome == Outcome::kFail) {
    run.reasons = {"Connected actuator does not match model in data.\r\nOperation is stopping."};
  }
  return run;
}

inline VerifyRegister Register(std::uint16_t address, std::uint16_t value, bool differs) {
  VerifyRegister r;
  r.block = address < 0x2810 ? "ACT1" : address < 0x2830 ? "ACT2" : "MOT";
  r.address = address;
  char key[16];
  std::snprintf(key, sizeof key, "ADR_%04x", static_cast<unsigned>(address));  // as zlk.ini
  r.key = key;
  r.fileText = std::to_string(value);
  r.unit = differs ? static_cast<std::uint16_t>(value + 1) : value;
  r.role = "written";
  r.verdict = differs ? "differs" : "matches";
  r.differs = differs;
  return r;
}

// A Verify run: everything matches, or register 0x2844 differs.
inline JournalRecord VerifyRun(bool matches, int index) {
  JournalRecord run = RunOf(Procedure::kVerify, Outcome::kComplete, index);
  VerifyFindings findings;
  findings.result = matches ? "matches" : "differences";
  findings.summary = matches ? "" : "1 register differs: MOT 0x2844.";
  findings.everythingMatches = matches;
  findings.registers = {Register(0x2800, 12, false), Register(0x2801, 400, false),
                        Register(0x2844, 7, !matches), Register(0x2845, 9, false)};
  run.verify = findings;
  return run;
}

}  // namespace quensel::record::fixture
