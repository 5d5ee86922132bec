// "Service report..." in the main window's window menu on Qt: right under the verify item, it
// writes the report of the journal's latest exchange into the history folder and hands it to
// the browser; the operator sees its path when no browser takes it, and why nothing was
// written when there is nothing to report.
#include <gtest/gtest.h>

#include <QImage>
#include <optional>
#include <string>
#include <vector>

#include "procedures/run_journal.h"
#include "record/exchange.h"
#include "record/journal_line.h"
#include "tests/record/journal_fixture.h"
#include "ui/icon/app_icon.h"
#include "ui/service_report/service_report_file.h"
#include "ui/templates.h"
#include "ui_test_support.h"

namespace quensel::qtui {
namespace {

using record::Outcome;
using record::Procedure;
using record::fixture::RunOf;
using testing::ModalDriver;
using testing::Rig;

constexpr const char* kReport = "/virtual/work/zlk-history/zlk-20260314-092653-report.html";

void WriteJournal(Rig& rig, const std::vector<record::JournalRecord>& runs) {
  std::string text;
  for (const record::JournalRecord& run : runs) text += record::JournalLine(run);
  rig.files.SetContents(JournalPathFor(rig.DataPath()), text);
}

void WriteCompleteExchange(Rig& rig) {
  WriteJournal(rig, {RunOf(Procedure::kPreReplacement, Outcome::kComplete, 0),
                     RunOf(Procedure::kPostReplacement, Outcome::kComplete, 1),
                     record::fixture::VerifyRun(true, 2)});
}

// A window whose browser only notes what it was given, and answers `refusal`.
struct ReportWindow {
  explicit ReportWindow(Rig& rig, std::optional<std::string> refusal = std::nullopt)
      : window(rig.MainWindow()) {
    rig.bus.Attach();
    window->SetBrowserOpener([this, refusal](const std::string& path) {
      opened.push_back(path);
      return refusal;
    });
    EXPECT_TRUE(window->OnInitDialog());
  }
  std::unique_ptr<CVelmoraDlg> window;
  std::vector<std::string> opened;
};

TEST(ServiceReportItem, StandsRightUnderTheVerifyItem) {
  Rig rig;
  ReportWindow w(rig);
  ASSERT_NE(w.window->serviceReportAction(), nullptr);
  EXPECT_EQ(w.window->serviceReportAction()->text(), QStringLiteral("Service report..."));
  const QList<QAction*> items = w.window->windowMenu()->menu().actions();
  const auto verify = items.indexOf(w.window->verifyAction());
  ASSERT_GE(verify, 0);
  ASSERT_LT(verify + 1, items.size());
  EXPECT_EQ(items[verify + 1], w.window->serviceReportAction());
}

TEST(ServiceReportItem, WritesTheReportAndOpensItInTheBrowser) {
  Rig rig;
  WriteCompleteExchange(rig);
  ReportWindow w(rig);
  ModalDriver driver;
  w.window->serviceReportAction()->trigger();
  EXPECT_EQ(w.opened, std::vector<std::string>{kReport});
  EXPECT_TRUE(rig.files.Contents(kReport).starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(driver.boxes().empty());
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

TEST(ServiceReportItem, ShowsThePathWhenNoBrowserTakesIt) {
  Rig rig;
  WriteCompleteExchange(rig);
  ReportWindow w(rig, std::string("xdg-open found no browser for it (exit status 3)"));
  ModalDriver driver;
  driver.Answer(QMessageBox::Ok);
  w.window->serviceReportAction()->trigger();
  ASSERT_EQ(driver.boxes().size(), 1u);
  EXPECT_EQ(driver.boxes()[0].text,
            QStringLiteral("The service report is written as\n%1\nbut it could not be opened in "
                           "a browser: xdg-open found no browser for it (exit status 3).")
                .arg(QString::fromUtf8(kReport)));
  EXPECT_EQ(driver.boxes()[0].icon, QMessageBox::Warning);
  EXPECT_TRUE(rig.files.Exists(kReport));
}

TEST(ServiceReportItem, WithNoBackupInTheJournalSaysSoAndWritesNothing) {
  Rig rig;
  WriteJournal(rig, {RunOf(Procedure::kDiagnosis, Outcome::kReplaceable, 0)});
  ReportWindow w(rig);
  const std::size_t files = rig.files.FileCount();
  ModalDriver driver;
  driver.Answer(QMessageBox::Ok);
  w.window->serviceReportAction()->trigger();
  ASSERT_EQ(driver.boxes().size(), 1u);
  EXPECT_EQ(driver.boxes()[0].text,
            QString::fromUtf8(record::kNoBackup.data(),
                              static_cast<qsizetype>(record::kNoBackup.size())));
  EXPECT_TRUE(w.opened.empty());
  EXPECT_EQ(rig.files.FileCount(), files);
}

// The report's icon is kept as PNG bytes for the faces without Qt: the same pixels as the
// artwork draws.
TEST(ServiceReportItem, TheReportsIconIsTheApplicationIcon) {
  const std::string_view png = ApplicationIconPng();
  QImage embedded;
  ASSERT_TRUE(embedded.loadFromData(reinterpret_cast<const uchar*>(png.data()),
                                    static_cast<int>(png.size()), "PNG"));
  const QImage drawn = ui::RenderIcon(32);
  EXPECT_EQ(embedded.convertToFormat(QImage::Format_ARGB32),
            drawn.convertToFormat(QImage::Format_ARGB32));
}

}  // namespace
}  // namespace quensel::qtui
