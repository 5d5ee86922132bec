// The templates as built on screen: font, dialog units, each window built from its template,
// and the application icon.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/icon/app_icon.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/gain_dialog.h"
#include "ui/qt/main_window.h"
#include "ui/qt/procedure_dialog.h"
#include "ui/qt/template_builder.h"
#include "ui/templates.h"
#include "ui_test_support.h"

namespace quensel::qtui {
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
      {9, 96, 72, 12}, {9, 120, 72, 15}, {0, 7, 4, 0},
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

// The windows built in the tests below, each by the class that the application builds it with.
struct TemplateWindow {
  const char* name;
  const ui::DialogTemplate& (*layout)();
};

void PrintTo(const TemplateWindow& window, std::ostream* out) { *out << window.name; }

using K = ui::ControlKind;

const TemplateWindow kTemplateWindows[] = {
    {"Main", ui::MainTemplate},    {"About", ui::AboutTemplate},    {"CBefore", ui::BeforeTemplate},
    {"CAfter", ui::AfterTemplate}, {"COrigin", ui::OriginTemplate}, {"CGainGet", ui::GainTemplate},
};

// One dialog unit is 1.75 px both ways on the 96 dpi test screen (base units 7 x 14); each
// edge is rounded on its own, half away from zero.
int Px(int dialogUnits) { return static_cast<int>(std::lround(dialogUnits * 1.75)); }
QRect PixelRect(int x, int y, int w, int h) {
  return QRect(QPoint(Px(x), Px(y)), QPoint(Px(x + w) - 1, Px(y + h) - 1));
}

// The shown form of a template text: CR LF is a line break on screen.
QString Shown(std::string_view text) {
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

// A real window of the application, built as the application builds it.
struct BuiltWindow {
  testing::Rig rig;
  std::unique_ptr<CVelmoraDlg> owner;
  std::unique_ptr<QDialog> window;
  const TemplateControls* controls = nullptr;

  explicit BuiltWindow(const std::string& name) : owner(rig.MainWindow()) {
    if (name == "Main") {
      controls = &owner->controls();
      return;
    }
    if (name == "About") {
      auto about = std::make_unique<CAboutDlg>(nullptr);
      controls = &about->controls();
      window = std::move(about);
    } else if (name == "CBefore") {
      Adopt(std::make_unique<CBefore>(*owner));
    } else if (name == "CAfter") {
      Adopt(std::make_unique<CAfter>(*owner));
    } else if (name == "COrigin") {
      Adopt(std::make_unique<COrigin>(*owner));
    } else if (name == "CGainGet") {
      auto gain = std::make_unique<CGainGet>(nullptr);
      controls = &gain->controls();
      window = std::move(gain);
    }
  }
  ~BuiltWindow() { window.reset(); }  // before the owner, which would take it along
  void Adopt(std::unique_ptr<ProcedureDialog> dialog) {
    controls = &dialog->controls();
    window = std::move(dialog);
  }
  QDialog& dialog() { return window ? *window : *owner; }
};

class TemplateWindowTest : public ::testing::TestWithParam<TemplateWindow> {};

// Every control is there, in template order, of its kind, with its text, at its rectangle;
// the window has its caption, frame and fixed size. The templates' own values are pinned by
// the resource script's golden file.
TEST_P(TemplateWindowTest, BuiltWindowFollowsItsTemplate) {
  const ui::DialogTemplate& expected = GetParam().layout();
  BuiltWindow built(GetParam().name);
  ASSERT_NE(built.controls, nullptr);
  QDialog& dialog = built.dialog();

  // A thin border lies outside the client area of the bordered pop-up.
  const int border = expected.frame == ui::FrameKind::kBorderedPopup ? 1 : 0;
  EXPECT_EQ(dialog.size(),
            QSize(Px(expected.width), Px(expected.height)) + QSize(2 * border, 2 * border));
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_EQ(dialog.windowTitle(), Shown(expected.caption));
  EXPECT_EQ(dialog.font().family(), QStringLiteral("Arial"));
  EXPECT_EQ(dialog.font().pixelSize(), 12);
  EXPECT_FALSE(dialog.windowFlags() &
               (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  switch (expected.frame) {
    case ui::FrameKind::kApplicationWindow:
      EXPECT_EQ(dialog.windowType(), Qt::Window);
      EXPECT_TRUE(dialog.windowFlags() & Qt::WindowTitleHint);
      break;
    case ui::FrameKind::kModalDialog:
      EXPECT_EQ(dialog.windowType(), Qt::Dialog);
      EXPECT_TRUE(dialog.windowFlags() & Qt::WindowTitleHint);
      break;
    case ui::FrameKind::kBorderedPopup:
      EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
      break;
  }

  const auto& inOrder = built.controls->inOrder();
  ASSERT_EQ(inOrder.size(), expected.controls.size());
  for (std::size_t i = 0; i < expected.controls.size(); ++i) {
    const ui::ControlTemplate& entry = expected.controls[i];
    SCOPED_TRACE(::testing::Message() << GetParam().name << " control " << i << " id " << entry.id);
    QWidget* widget = inOrder[i].widget;
    if (entry.id != ui::kIdStatic) {
      // Found by its id, and standing at its place in the template (the tab order).
      const bool known = std::any_of(inOrder.begin(), inOrder.end(),
                                     [&](const auto& b) { return b.entry->id == entry.id; });
      ASSERT_TRUE(known) << "no control with this id";
      widget = built.controls->Control(entry.id);
      EXPECT_EQ(widget, inOrder[i].widget) << "out of template order";
    }
    EXPECT_EQ(widget->parentWidget(), &dialog);

    if (entry.kind == K::kIcon) {
      EXPECT_EQ(widget->geometry(), QRect(QPoint(Px(entry.x), Px(entry.y)) + QPoint(border, border),
                                          QSize(ui::kNaturalIconSize, ui::kNaturalIconSize)));
    } else {
      EXPECT_EQ(widget->geometry(),
                PixelRect(entry.x, entry.y, entry.w, entry.h).translated(border, border));
    }

    switch (entry.kind) {
      case K::kDefaultPushButton:
      case K::kPushButton: {
        auto* button = qobject_cast<QPushButton*>(widget);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), Shown(entry.text));
        EXPECT_EQ(button->isDefault(), entry.kind == K::kDefaultPushButton);
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
        break;
      }
      case K::kGroupBox: {
        auto* group = qobject_cast<QGroupBox*>(widget);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->title(), Shown(entry.text));
        break;
      }
      case K::kTextLeft:
      case K::kTextCentred:
      case K::kTextRight: {
        auto* label = qobject_cast<QLabel*>(widget);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), Shown(entry.text));
        EXPECT_EQ(label->textFormat(), Qt::PlainText);  // "&" and "<" are shown as typed
        EXPECT_TRUE(label->wordWrap());
        const Qt::Alignment horizontal = entry.kind == K::kTextLeft      ? Qt::AlignLeft
                                         : entry.kind == K::kTextCentred ? Qt::AlignHCenter
                                                                         : Qt::AlignRight;
        EXPECT_EQ(label->alignment(), horizontal | Qt::AlignTop);
        break;
      }
      case K::kIcon: {
        auto* label = qobject_cast<QLabel*>(widget);
        ASSERT_NE(label, nullptr);
        ASSERT_FALSE(label->pixmap().isNull());
        EXPECT_EQ(label->pixmap().deviceIndependentSize().toSize(),
                  QSize(ui::kNaturalIconSize, ui::kNaturalIconSize));
        break;
      }
      case K::kProgressBar: {
        auto* bar = qobject_cast<QProgressBar*>(widget);
        ASSERT_NE(bar, nullptr);
        EXPECT_FALSE(bar->isTextVisible());
        EXPECT_EQ(bar->value(), 0);
        break;
      }
      case K::kAutoCheckBox: {
        auto* box = qobject_cast<QCheckBox*>(widget);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), Shown(entry.text));
        EXPECT_FALSE(box->isChecked());
        EXPECT_TRUE(box->focusPolicy() & Qt::TabFocus);
        break;
      }
      case K::kEdit: {
        auto* edit = qobject_cast<QLineEdit*>(widget);
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_TRUE(edit->hasFrame());
        EXPECT_TRUE(edit->focusPolicy() & Qt::TabFocus);
        break;
      }
      case K::kReportList: {
        auto* list = qobject_cast<QTreeWidget*>(widget);
        ASSERT_NE(list, nullptr);
        EXPECT_FALSE(list->rootIsDecorated());
        EXPECT_EQ(list->topLevelItemCount(), 0);
        break;
      }
    }
  }

  // Tab order is template order among the controls that take the focus.
  std::vector<QWidget*> focusable;
  for (const auto& b : inOrder) {
    if (b.widget->focusPolicy() & Qt::TabFocus) focusable.push_back(b.widget);
  }
  ASSERT_FALSE(focusable.empty());
  std::vector<QWidget*> chain{focusable.front()};
  for (QWidget* w = focusable.front()->nextInFocusChain(); w != focusable.front();
       w = w->nextInFocusChain()) {
    if (std::find(focusable.begin(), focusable.end(), w) != focusable.end()) chain.push_back(w);
  }
  EXPECT_EQ(chain, focusable);
}

INSTANTIATE_TEST_SUITE_P(AllWindows, TemplateWindowTest, ::testing::ValuesIn(kTemplateWindows),
                         [](const ::testing::TestParamInfo<TemplateWindow>& test) {
                           return std::string(test.param.name);
                         });

TEST(TemplateTextTest, LineBreaksAndMultiLineCaption) {
  QDialog dialog;
  TemplateControls controls;
  controls.Build(dialog, ui::MainTemplate());
  EXPECT_EQ(controls.As<QPushButton>(ui::kIdHomeAdjustment)->text(),
            QStringLiteral("Home position \nadjustment"));
  EXPECT_EQ(DisplayText("Input a value.\r\nFor the values"),
            QStringLiteral("Input a value.\nFor the values"));
}

// The group box "Procedures" is drawn under its two buttons: a click on them reaches them.
TEST(TemplateTextTest, GroupBoxFramesItsButtonsWithoutCoveringThem) {
  QDialog dialog;
  TemplateControls controls;
  controls.Build(dialog, ui::MainTemplate());
  for (int id : {ui::kIdPreReplacement, ui::kIdPostReplacement}) {
    QWidget* button = controls.Control(id);
    EXPECT_EQ(dialog.childAt(button->geometry().center()), button);
  }
  QWidget* group = controls.inOrder().back().widget;
  EXPECT_TRUE(group->geometry().contains(controls.Control(ui::kIdPreReplacement)->geometry()));
  EXPECT_TRUE(group->geometry().contains(controls.Control(ui::kIdPostReplacement)->geometry()));
  EXPECT_FALSE(group->geometry().intersects(controls.Control(ui::kIdDiagnosis)->geometry()));
}

TEST(ApplicationIconTest, EverySizeIsDrawnAndTheCommittedSvgIsTheArtwork) {
  for (int size : ui::kIconSizes) {
    const QImage image = ui::RenderIcon(size);
    EXPECT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;                  // a rounded corner
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;  // the tile
  }
  // The gear's ring, above its hole, in the gear's colour.
  EXPECT_EQ(ui::RenderIcon(128).pixel(64, 34), ui::IconArt()[1].fill.rgba());
  EXPECT_EQ(ui::ApplicationIcon().availableSizes().size(),
            static_cast<qsizetype>(ui::kIconSizes.size()));

  QFile committed(QStringLiteral(QUENSEL_SOURCE_DIR "/ui/icon/quensel.svg"));
  ASSERT_TRUE(committed.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(committed.readAll()), ui::IconSvg())
      << "ui/icon/quensel.svg no longer matches the artwork; regenerate it with "
         "quensel_make_icon_files";
}

}  // namespace
}  // namespace quensel::qtui
