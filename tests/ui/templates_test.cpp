// The templates as built on screen: font, dialog units, controls, and the application icon.
#include <QCheckBox>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include "procedures/procedure_frame.h"
#include "ui/app_icon.h"
#include "ui/dialog_units.h"
#include "ui/template_builder.h"
#include "ui/templates.h"

namespace quensel::ui {
namespace {

// The templates' pixel sizes rest on this: if fontconfig stops giving Liberation Sans for
// Arial (fonts-liberation missing, another substitute installed), every window changes.
TEST(DialogFontTest, ArialIsLiberationSansWithBaseUnitsSevenByFourteenAt96Dpi) {
  const QFont font = DialogFont(96);
  EXPECT_EQ(font.pixelSize(), 12);
  EXPECT_EQ(QFontInfo(font).family().toStdString(), "Liberation Sans");
  EXPECT_EQ(BaseUnitsOf(font), (BaseUnits{7, 14}));
  // The screen the tests run on is the 96 dpi one the templates are measured for.
  EXPECT_EQ(BaseUnitsOf(DialogFont()), (BaseUnits{7, 14}));
}

TEST(DialogUnitsTest, MulDivRoundsHalfAwayFromZero) {
  struct Case {
    int a, b, c, expected;
  };
  const Case cases[] = {
      {2, 7, 4, 4},    // 3.5
      {1, 7, 4, 2},    // 1.75
      {3, 7, 4, 5},    // 5.25
      {-2, 7, 4, -4},  // -3.5
      {-3, 7, 4, -5},  // -5.25
      {9, 96, 72, 12},
      {9, 120, 72, 15},
      {0, 7, 4, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulDivRound(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
  }
}

TEST(DialogUnitsTest, EachEdgeIsMappedOnItsOwnSoTouchingControlsStayTouching) {
  const BaseUnits units{7, 14};
  // x 2..3 and x 3..4: mapped from origin plus size the first would end at 6 and the
  // second start at 5.
  const QRect first = MapDialogRect(units, 2, 2, 1, 1);
  const QRect second = MapDialogRect(units, 3, 3, 1, 1);
  EXPECT_EQ(first, QRect(QPoint(4, 4), QPoint(4, 4)));  // left 3.5 -> 4, right 5.25 -> 5
  EXPECT_EQ(first.right() + 1, second.left());
  EXPECT_EQ(first.bottom() + 1, second.top());
  // Main window OK: 257,163,50,14 -> edges 449.75, 537.25, 285.25, 309.75.
  EXPECT_EQ(MapDialogRect(units, 257, 163, 50, 14), QRect(450, 285, 87, 25));
  EXPECT_EQ(MapDialogSize(units, 370, 184), QSize(648, 322));
  EXPECT_EQ(MapDialogSize(units, 321, 188), QSize(562, 329));
}

struct Expected {
  const DialogTemplate& (*layout)();
  QSize windowSize;
};

class TemplateBuildTest : public ::testing::TestWithParam<Expected> {};

// Every control of the template is there, in template order, of its kind, with its text,
// at its mapped rectangle; labels wrap and stand at the top.
TEST_P(TemplateBuildTest, ControlsFollowTheTemplate) {
  const DialogTemplate& layout = GetParam().layout();
  QDialog dialog;
  TemplateControls controls;
  controls.Build(dialog, layout);

  EXPECT_EQ(dialog.size(), GetParam().windowSize);
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_EQ(dialog.windowTitle(), DisplayText(layout.caption));
  EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  const int border = layout.frame == FrameKind::kBorderedPopup ? 1 : 0;
  if (border != 0) {
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  }

  ASSERT_EQ(controls.InOrder().size(), layout.controls.size());
  for (std::size_t i = 0; i < layout.controls.size(); ++i) {
    const ControlTemplate& entry = layout.controls[i];
    QWidget* widget = controls.InOrder()[i].widget;
    SCOPED_TRACE(::testing::Message() << "control " << i << " id " << entry.id);
    EXPECT_EQ(controls.InOrder()[i].entry, &entry);
    if (entry.id != kIdStatic) {
      EXPECT_EQ(controls.Control(entry.id), widget);
    }
    const QString text = DisplayText(entry.text);
    if (entry.kind == ControlKind::kIcon) {
      EXPECT_EQ(widget->geometry(), QRect(MapDialogRect(controls.Units(), entry.x, entry.y, 0, 0).topLeft(),
                                          QSize(kNaturalIconSize, kNaturalIconSize)));
    } else {
      EXPECT_EQ(widget->geometry(),
                MapDialogRect(controls.Units(), entry.x, entry.y, entry.w, entry.h).translated(border, border));
    }
    switch (entry.kind) {
      case ControlKind::kDefaultPushButton:
      case ControlKind::kPushButton: {
        auto* button = qobject_cast<QPushButton*>(widget);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), text);
        EXPECT_EQ(button->isDefault(), entry.kind == ControlKind::kDefaultPushButton);
        break;
      }
      case ControlKind::kGroupBox:
        ASSERT_NE(qobject_cast<QGroupBox*>(widget), nullptr);
        EXPECT_EQ(qobject_cast<QGroupBox*>(widget)->title(), text);
        break;
      case ControlKind::kTextLeft:
      case ControlKind::kTextCentred:
      case ControlKind::kTextRight: {
        auto* label = qobject_cast<QLabel*>(widget);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), text);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->wordWrap());
        const Qt::Alignment horizontal = entry.kind == ControlKind::kTextLeft      ? Qt::AlignLeft
                                         : entry.kind == ControlKind::kTextCentred ? Qt::AlignHCenter
                                                                                   : Qt::AlignRight;
        EXPECT_EQ(label->alignment(), horizontal | Qt::AlignTop);
        break;
      }
      case ControlKind::kIcon:
        ASSERT_NE(qobject_cast<QLabel*>(widget), nullptr);
        EXPECT_FALSE(qobject_cast<QLabel*>(widget)->pixmap().isNull());
        break;
      case ControlKind::kProgressBar: {
        auto* bar = qobject_cast<QProgressBar*>(widget);
        ASSERT_NE(bar, nullptr);
        EXPECT_FALSE(bar->isTextVisible());
        break;
      }
      case ControlKind::kAutoCheckBox:
        ASSERT_NE(qobject_cast<QCheckBox*>(widget), nullptr);
        EXPECT_EQ(qobject_cast<QCheckBox*>(widget)->text(), text);
        EXPECT_FALSE(qobject_cast<QCheckBox*>(widget)->isChecked());
        break;
      case ControlKind::kEdit:
        ASSERT_NE(qobject_cast<QLineEdit*>(widget), nullptr);
        EXPECT_TRUE(qobject_cast<QLineEdit*>(widget)->text().isEmpty());
        break;
    }
  }

  // Tab order is template order among the controls that take the focus.
  std::vector<QWidget*> focusable;
  for (const auto& built : controls.InOrder()) {
    if (built.widget->focusPolicy() & Qt::TabFocus) focusable.push_back(built.widget);
  }
  ASSERT_FALSE(focusable.empty());
  std::vector<QWidget*> chain{focusable.front()};
  for (QWidget* w = focusable.front()->nextInFocusChain(); w != focusable.front(); w = w->nextInFocusChain()) {
    if (std::find(focusable.begin(), focusable.end(), w) != focusable.end()) chain.push_back(w);
  }
  EXPECT_EQ(chain, focusable);
}

INSTANTIATE_TEST_SUITE_P(AllTemplates, TemplateBuildTest,
                         ::testing::Values(Expected{MainTemplate, QSize(648, 322)},
                                           Expected{AboutTemplate, QSize(331, 124)},
                                           Expected{BeforeTemplate, QSize(562, 329)},
                                           Expected{AfterTemplate, QSize(562, 329)},
                                           Expected{OriginTemplate, QSize(562, 329)},
                                           Expected{GainTemplate, QSize(417, 151)}));

TEST(TemplateTextTest, LineBreaksAndMultiLineCaption) {
  QDialog dialog;
  TemplateControls controls;
  controls.Build(dialog, MainTemplate());
  EXPECT_EQ(controls.As<QPushButton>(kIdHomeAdjustment)->text(), QStringLiteral("Home position \nadjustment"));
  EXPECT_EQ(DisplayText("Input a value.\r\nFor the values"), QStringLiteral("Input a value.\nFor the values"));
}

// The group box "Procedures" is drawn under its two buttons: a click on them reaches them.
TEST(TemplateTextTest, GroupBoxFramesItsButtonsWithoutCoveringThem) {
  QDialog dialog;
  TemplateControls controls;
  controls.Build(dialog, MainTemplate());
  for (int id : {kIdPreReplacement, kIdPostReplacement}) {
    QWidget* button = controls.Control(id);
    EXPECT_EQ(dialog.childAt(button->geometry().center()), button);
  }
  QWidget* group = controls.InOrder().back().widget;
  EXPECT_TRUE(group->geometry().contains(controls.Control(kIdPreReplacement)->geometry()));
  EXPECT_TRUE(group->geometry().contains(controls.Control(kIdPostReplacement)->geometry()));
  EXPECT_FALSE(group->geometry().intersects(controls.Control(kIdDiagnosis)->geometry()));
}

// The frame's per-dialog values and the templates describe the same dialogs.
TEST(TemplateTextTest, ProcedureDialogValuesMatchTheirTemplates) {
  const std::pair<ProcedureKind, const DialogTemplate& (*)()> dialogs[] = {
      {ProcedureKind::kBackup, BeforeTemplate},
      {ProcedureKind::kPostReplacement, AfterTemplate},
      {ProcedureKind::kHomeAdjustment, OriginTemplate}};
  for (const auto& [kind, layout] : dialogs) {
    const DialogValues& values = ValuesOf(kind);
    SCOPED_TRACE(std::string(values.className));
    EXPECT_EQ(values.templateId, layout().id);
    EXPECT_EQ(values.caption, layout().caption);
    bool start = false, bar = false, gainBox = false;
    for (const ControlTemplate& entry : layout().controls) {
      if (entry.id == values.startButtonId) {
        start = entry.kind == ControlKind::kPushButton && entry.text == values.startCaption;
      }
      if (entry.id == values.progressBarId) bar = entry.kind == ControlKind::kProgressBar;
      if (entry.id == kGainCheckBoxId) gainBox = entry.kind == ControlKind::kAutoCheckBox;
    }
    EXPECT_TRUE(start);
    EXPECT_TRUE(bar);
    EXPECT_EQ(gainBox, values.hasGainEntry);
  }
}

TEST(ApplicationIconTest, EverySizeIsDrawnAndTheCommittedSvgIsTheArtwork) {
  for (int size : kIconSizes) {
    const QImage image = RenderIcon(size);
    EXPECT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;                 // a rounded corner
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;  // the tile
  }
  // The gear's ring, above its hole, in the gear's colour.
  EXPECT_EQ(RenderIcon(128).pixel(64, 34), IconArt()[1].fill.rgba());
  EXPECT_EQ(ApplicationIcon().availableSizes().size(), static_cast<qsizetype>(kIconSizes.size()));

  QFile committed(QStringLiteral(QUENSEL_SOURCE_DIR "/ui/icon/quensel.svg"));
  ASSERT_TRUE(committed.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(committed.readAll()), IconSvg())
      << "ui/icon/quensel.svg no longer matches the artwork; regenerate it with quensel_make_icon_files";
}

TEST(StringTableTest, AboutItemText) {
  EXPECT_EQ(LoadString(kStringAboutItem), "About Velmora(&A)...");
  EXPECT_TRUE(LoadString(999).empty());
}

}  // namespace
}  // namespace quensel::ui
