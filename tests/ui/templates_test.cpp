// The template tables themselves, without a window: ids, rectangles, and the Windows
// resource script written from them, against the one kept in the tree.
#include "ui/templates.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "procedures/procedure_frame.h"
#include "ui/dialog_resources.h"

namespace quensel::ui {
namespace {

struct NamedTemplate {
  const char* name;
  const DialogTemplate& (*layout)();
};

const NamedTemplate kTemplates[] = {
    {"Main", MainTemplate},         {"About", AboutTemplate},    {"CBefore", BeforeTemplate},
    {"CAfter", AfterTemplate},      {"COrigin", OriginTemplate}, {"CGainGet", GainTemplate},
    {"CVerifyDlg", VerifyTemplate},
};

// A control found by its id must be the only one with it; the templates' own ids as well.
TEST(TemplateTables, IdsAreUnique) {
  std::set<int> templateIds;
  for (const NamedTemplate& t : kTemplates) {
    SCOPED_TRACE(t.name);
    EXPECT_TRUE(templateIds.insert(t.layout().id).second) << "template id " << t.layout().id;
    std::set<int> ids;
    for (const ControlTemplate& c : t.layout().controls) {
      if (c.id == kIdStatic) continue;
      EXPECT_TRUE(ids.insert(c.id).second) << "control id " << c.id;
    }
  }
}

// Windows clips a control at its dialog's edge and the Qt windows are fixed-size: a
// control that reaches past the client area is cut off on both.
TEST(TemplateTables, EveryControlLiesInsideItsDialog) {
  for (const NamedTemplate& t : kTemplates) {
    const DialogTemplate& d = t.layout();
    ASSERT_FALSE(d.controls.empty()) << t.name;
    for (const ControlTemplate& c : d.controls) {
      SCOPED_TRACE(::testing::Message()
                   << t.name << " control " << c.id << " \"" << c.text << "\"");
      EXPECT_GE(c.x, 0);
      EXPECT_GE(c.y, 0);
      // The icon takes its natural size; only its corner is given.
      if (c.kind == ControlKind::kIcon) {
        EXPECT_LT(c.x, d.width);
        EXPECT_LT(c.y, d.height);
        continue;
      }
      EXPECT_GT(c.w, 0);
      EXPECT_GT(c.h, 0);
      EXPECT_LE(c.x + c.w, d.width);
      EXPECT_LE(c.y + c.h, d.height);
    }
  }
}

// The controls that the frame drives are in each procedure dialog's template, of the kind
// it drives them as; the gain box only where there is gain entry.
TEST(TemplateTables, ProcedureWindowsFindTheirControls) {
  for (const ProcedureKind kind :
       {ProcedureKind::kBackup, ProcedureKind::kPostReplacement, ProcedureKind::kHomeAdjustment}) {
    const ProcedureWindow& window = WindowOf(kind);
    SCOPED_TRACE(std::string(window.layout.caption));
    bool start = false, bar = false, gainBox = false;
    for (const ControlTemplate& entry : window.layout.controls) {
      if (entry.id == window.startButtonId) start = entry.kind == ControlKind::kPushButton;
      if (entry.id == window.progressBarId) bar = entry.kind == ControlKind::kProgressBar;
      if (entry.id == kIdGainCheckBox) gainBox = entry.kind == ControlKind::kAutoCheckBox;
    }
    EXPECT_TRUE(start);
    EXPECT_TRUE(bar);
    EXPECT_EQ(gainBox, ValuesOf(kind).hasGainEntry);
  }
}

TEST(TemplateTables, StringTable) {
  EXPECT_EQ(LoadString(kStringAboutItem), "About Velmora(&A)...");
  EXPECT_TRUE(LoadString(999).empty());
}

// Every id, text, style and rectangle of every dialog as Quensel.exe's resources carry
// them: a change to a template or to the script writer shows here as a changed line.
TEST(DialogResourceScript, IsTheGoldenFileByteForByte) {
  const std::string path = QUENSEL_SOURCE_DIR "/tests/ui/golden/dialogs.rc";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream golden;
  golden << in.rdbuf();
  const std::string written = DialogResourceScript();
  if (written == golden.str()) return;

  std::istringstream want(golden.str());
  std::istringstream got(written);
  std::string wantLine;
  std::string gotLine;
  for (int line = 1;; ++line) {
    const bool moreWanted = static_cast<bool>(std::getline(want, wantLine));
    const bool moreGot = static_cast<bool>(std::getline(got, gotLine));
    if (!moreWanted && !moreGot) break;
    if (moreWanted != moreGot || wantLine != gotLine) {
      ADD_FAILURE() << "dialogs.rc line " << line << "\n  golden:  " << wantLine
                    << "\n  written: " << gotLine
                    << "\nIf the change is meant, write the golden file anew with a Windows "
                       "build's host tool: build/windows/ui/win32/host_tools/"
                       "write_dialog_resources tests/ui/golden/dialogs.rc";
      return;
    }
  }
  ADD_FAILURE() << "dialogs.rc differs from the golden file in its line ends";
}

}  // namespace
}  // namespace quensel::ui
