// The verify dialog on Qt: reached from the main window's window menu, it draws the frame's
// rows in its report list, the ones that stand out first and marked.
#include "ui/qt/verify_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "ui/templates.h"
#include "ui_test_support.h"
#include "verify/verify_messages.h"

namespace quensel::qtui {
namespace {

using testing::ModalDriver;
using testing::Rig;

// The file a backup of the default unit writes.
void BackUp(Rig& rig) {
  for (const regs::ModelBlock& block : regs::kModelBlocks) {
    for (std::uint32_t a = block.first; a <= block.last; ++a) {
      const auto address = static_cast<std::uint16_t>(a);
      ASSERT_TRUE(rig.file.Write(block.section, address, rig.bus.controller().Register(address),
                                 DataFile::Width::kWord));
    }
  }
}

TEST(VerifyDialog, TheWindowMenuItemOpensItAndItDrawsTheRowsDifferencesFirst) {
  Rig rig;
  auto& unit = rig.bus.Attach();
  BackUp(rig);
  // One register of the unit no longer as backed up; the controller keeps its checksum.
  unit.SetRegister(0x2834, static_cast<std::uint16_t>(unit.Register(0x2834) + 1));
  unit.SetRegister(0x284F, static_cast<std::uint16_t>(unit.Register(0x284F) + 1));
  auto window = rig.MainWindow();
  ASSERT_TRUE(window->OnInitDialog());
  ASSERT_NE(window->verifyAction(), nullptr);
  EXPECT_EQ(window->verifyAction()->text(), QStringLiteral("Verify against zlk.ini..."));

  ModalDriver driver;
  bool seen = false;
  driver.On<CVerifyDlg>(
      [&](CVerifyDlg& dialog) {
        seen = true;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Verify against zlk.ini"));
        EXPECT_EQ(dialog.controls().As<QLabel>(ui::kIdVerifyFile)->text(),
                  QString::fromStdString(rig.DataPath()));
        auto* save = dialog.controls().As<QPushButton>(ui::kIdVerifySave);
        EXPECT_FALSE(save->isEnabled());
        dialog.controls().As<QPushButton>(ui::kIdVerifyStart)->click();

        QTreeWidget* list = dialog.list();
        EXPECT_EQ(list->columnCount(), 6);
        EXPECT_EQ(list->headerItem()->text(3), QStringLiteral("File"));
        ASSERT_EQ(list->topLevelItemCount(), 80);
        QTreeWidgetItem* first = list->topLevelItem(0);
        EXPECT_EQ(first->text(2), QStringLiteral("ADR_2834"));
        EXPECT_EQ(first->text(5), QStringLiteral("differs"));
        EXPECT_TRUE(first->font(0).bold());
        EXPECT_NE(first->background(0), list->topLevelItem(1)->background(0));
        EXPECT_FALSE(list->topLevelItem(1)->font(0).bold());
        EXPECT_TRUE(dialog.controls()
                        .As<QLabel>(ui::kIdVerifySummary)
                        ->text()
                        .startsWith(QStringLiteral("1 register differs from zlk.ini")));
        EXPECT_TRUE(save->isEnabled());
        dialog.controls().As<QPushButton>(ui::kIdOk)->click();
      },
      "the verify dialog");
  window->verifyAction()->trigger();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(driver.boxes().empty());
  EXPECT_FALSE(rig.bus.AnyPortOpen());
}

}  // namespace
}  // namespace quensel::qtui
