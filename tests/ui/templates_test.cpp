// The templates as built on screen: font, dialog units, controls, and the application icon.
#include "ui/templates.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "procedures/procedure_frame.h"
#include "ui/icon/app_icon.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/gain_dialog.h"
#include "ui/qt/main_window.h"
#include "ui/qt/procedure_dialog.h"
#include "ui/qt/template_builder.h"
#include "ui_test_support.h"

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

// The windows as they must come out, typed in by hand and never taken from the template
// tables the windows are built from, so that a wrong id, text or rectangle there shows.
constexpr int kNoId = -1;  // matched by its place in the template

struct LiteralControl {
  int id;
  ControlKind kind;
  const char* text;  // UTF-8, byte for byte, "\r\n" a line break; nullptr: the About notice
  int x, y, w, h;    // dialog units; the icon has its natural size
};

struct LiteralWindow {
  const char* name;
  int templateId;
  const DialogTemplate& (*layout)();  // only for the template's id
  const char* caption;
  int width, height;  // client area, dialog units
  FrameKind frame;
  std::vector<LiteralControl> controls;
};

void PrintTo(const LiteralWindow& window, std::ostream* out) { *out << window.name; }

using K = ControlKind;

const LiteralWindow kLiteralWindows[] = {
    {"Main",
     102,
     MainTemplate,
     "Quensel",
     370,
     184,
     FrameKind::kApplicationWindow,
     {
         {1, K::kDefaultPushButton, "OK", 257, 163, 50, 14},
         {2, K::kPushButton, "Cancel", 313, 163, 50, 14},
         {1000, K::kPushButton, "Pre-replacement", 23, 58, 74, 28},
         {1001, K::kPushButton, "Post-replacement", 23, 89, 74, 28},
         {kNoId, K::kTextLeft, "ZLK Corp.", 9, 169, 65, 8},
         {kNoId, K::kTextLeft, "Backs up the data from the motor unit to be replaced.", 106, 68,
          247, 23},
         {kNoId, K::kTextLeft,
          "Writes the model information of the actuator after replacing the motor unit.", 107, 99,
          247, 28},
         {1002, K::kPushButton, "Home position \r\nadjustment", 23, 129, 74, 28},
         {1003, K::kPushButton, "Diagnosis", 23, 14, 73, 28},
         {kNoId, K::kTextLeft,
          "Checks that the actuator is in a state that allows the motor unit to be replaced.", 105,
          24, 257, 26},
         {kNoId, K::kTextLeft,
          "Adjusts the home position when the home position of the actuator is displaced.", 107,
          139, 256, 23},
         {kNoId, K::kGroupBox, "Procedures", 15, 47, 340, 77},
     }},
    {"About",
     100,
     AboutTemplate,
     "Quensel",
     189,
     71,
     FrameKind::kModalDialog,
     {
         {kNoId, K::kIcon, "", 13, 14, 0, 0},
         {kNoId, K::kTextLeft, "Quensel", 42, 7, 140, 8},
         {kNoId, K::kTextLeft, nullptr, 42, 31, 140, 21},
         {1, K::kDefaultPushButton, "OK", 132, 50, 50, 14},
         {kNoId, K::kTextLeft, "Version 1.0.0", 42, 19, 140, 8},
     }},
    {"CBefore",
     130,
     BeforeTemplate,
     "Pre-replacement procedure",
     321,
     188,
     FrameKind::kModalDialog,
     {
         {1, K::kDefaultPushButton, "OK", 264, 166, 50, 15},
         {1002, K::kPushButton, "Begin backup", 7, 27, 79, 71},
         {1005, K::kProgressBar, "", 7, 128, 307, 15},
         {kNoId, K::kTextCentred, "Progress", 130, 116, 64, 8},
         {kNoId, K::kTextLeft,
          "This operation backs up the model information from the motor unit to be replaced.", 95,
          35, 205, 19},
         {kNoId, K::kTextLeft,
          "Do not delete or edit the data file (zlk.ini file) created in this procedure until the "
          "motor unit "
          "replacement is completed.",
          120, 61, 182, 42},
         {kNoId, K::kTextRight, "Note)", 87, 61, 27, 12},
     }},
    {"CAfter",
     132,
     AfterTemplate,
     "Post-replacement procedure",
     321,
     188,
     FrameKind::kModalDialog,
     {
         {1, K::kDefaultPushButton, "OK", 264, 166, 50, 15},
         {1006, K::kPushButton, "Begin", 7, 23, 92, 90},
         {1003, K::kProgressBar, "", 7, 142, 307, 15},
         {kNoId, K::kTextCentred, "Progress", 121, 130, 82, 8},
         {kNoId, K::kTextLeft,
          "This operation writes the actuator model information to the new motor unit and adjusts "
          "the home "
          "position.",
          112, 32, 195, 27},
         {kNoId, K::kTextLeft, "Perform home position adjustment with no load attached.", 142, 64,
          165, 26},
         {kNoId, K::kTextRight, "Note 1)", 105, 64, 33, 9},
         {kNoId, K::kTextLeft,
          "Perform home position adjustment with no objects blocking the movable section of the "
          "actuator.",
          142, 84, 165, 32},
         {kNoId, K::kTextRight, "Note 2)", 104, 84, 35, 18},
     }},
    {"COrigin",
     133,
     OriginTemplate,
     "Home position adjustment",
     321,
     188,
     FrameKind::kModalDialog,
     {
         {1, K::kDefaultPushButton, "OK", 264, 166, 50, 15},
         {1012, K::kPushButton, "Begin adjustment", 7, 23, 92, 90},
         {1013, K::kProgressBar, "", 7, 142, 307, 15},
         {1014, K::kTextCentred, "Progress", 130, 130, 64, 8},
         {1016, K::kAutoCheckBox, "Input gains", 120, 111, 111, 10},
         {kNoId, K::kTextLeft,
          "To adjust the home position with the specified gains, put a check next to \"Input "
          "gains\".",
          116, 88, 194, 24},
         {kNoId, K::kTextLeft, "This operation performs home position adjustment.", 111, 20, 203,
          16},
         {kNoId, K::kTextLeft, "Perform home position adjustment with no load attached.", 139, 37,
          175, 20},
         {kNoId, K::kTextRight, "Note 1)", 100, 37, 35, 9},
         {kNoId, K::kTextLeft,
          "Perform home position adjustment with no objects blocking the movable section of the "
          "actuator.",
          139, 57, 175, 31},
         {kNoId, K::kTextRight, "Note 2)", 101, 57, 34, 10},
     }},
    {"CGainGet",
     137,
     GainTemplate,
     "",
     237,
     85,
     FrameKind::kBorderedPopup,
     {
         {1, K::kDefaultPushButton, "OK", 121, 64, 52, 14},
         {2, K::kPushButton, "Cancel", 179, 64, 51, 14},
         {1015, K::kEdit, "", 74, 44, 20, 14},
         {kNoId, K::kTextLeft,
          "Input a value for each gain.\r\nFor the values that can be input for gains, refer to "
          "\"Adjusting the "
          "gains\" in the \"Controller Instruction Manual (TM-R38207)\".",
          7, 9, 223, 34},
         {kNoId, K::kTextRight, "G2 gain:", 105, 47, 52, 8},
         {kNoId, K::kTextRight, "G1 gain:", 23, 47, 48, 8},
         {1018, K::kEdit, "", 160, 44, 20, 14},
     }},
};

// One dialog unit is 1.75 px both ways on the 96 dpi test screen (base units 7 x 14); each
// edge is rounded on its own, half away from zero.
int Px(int dialogUnits) { return static_cast<int>(std::lround(dialogUnits * 1.75)); }
QRect PixelRect(int x, int y, int w, int h) {
  return QRect(QPoint(Px(x), Px(y)), QPoint(Px(x + w) - 1, Px(y + h) - 1));
}

// The shown form of a literal text: CR LF is a line break on screen.
QString Shown(const char* text) {
  QString shown = QString::fromUtf8(text);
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

class LiteralWindowTest : public ::testing::TestWithParam<LiteralWindow> {};

// Every control is there, in template order, of its kind, with its text, at its rectangle;
// the window has its caption, frame and fixed size.
TEST_P(LiteralWindowTest, BuiltWindowMatchesTheLiteralTable) {
  const LiteralWindow& expected = GetParam();
  EXPECT_EQ(expected.layout().id, expected.templateId);
  BuiltWindow built(expected.name);
  ASSERT_NE(built.controls, nullptr);
  QDialog& dialog = built.dialog();

  // A thin border lies outside the client area of the bordered pop-up.
  const int border = expected.frame == FrameKind::kBorderedPopup ? 1 : 0;
  EXPECT_EQ(dialog.size(),
            QSize(Px(expected.width), Px(expected.height)) + QSize(2 * border, 2 * border));
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_EQ(dialog.windowTitle(), Shown(expected.caption));
  EXPECT_EQ(dialog.font().family(), QStringLiteral("Arial"));
  EXPECT_EQ(dialog.font().pixelSize(), 12);
  EXPECT_FALSE(dialog.windowFlags() &
               (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  switch (expected.frame) {
    case FrameKind::kApplicationWindow:
      EXPECT_EQ(dialog.windowType(), Qt::Window);
      EXPECT_TRUE(dialog.windowFlags() & Qt::WindowTitleHint);
      break;
    case FrameKind::kModalDialog:
      EXPECT_EQ(dialog.windowType(), Qt::Dialog);
      EXPECT_TRUE(dialog.windowFlags() & Qt::WindowTitleHint);
      break;
    case FrameKind::kBorderedPopup:
      EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
      break;
  }

  const auto& inOrder = built.controls->inOrder();
  ASSERT_EQ(inOrder.size(), expected.controls.size());
  for (std::size_t i = 0; i < expected.controls.size(); ++i) {
    const LiteralControl& entry = expected.controls[i];
    SCOPED_TRACE(::testing::Message() << expected.name << " control " << i << " id " << entry.id);
    QWidget* widget = inOrder[i].widget;
    if (entry.id != kNoId) {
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
                                          QSize(kNaturalIconSize, kNaturalIconSize)));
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
        if (entry.text != nullptr) {
          EXPECT_EQ(label->text(), Shown(entry.text));
        } else {
          // The maker's notice: it names the maker and a year.
          EXPECT_TRUE(label->text().contains(QStringLiteral("ZLK Corp.")))
              << label->text().toStdString();
          EXPECT_TRUE(
              label->text().contains(QRegularExpression(QStringLiteral("\\b(19|20)\\d\\d\\b"))))
              << label->text().toStdString();
        }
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
                  QSize(kNaturalIconSize, kNaturalIconSize));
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

INSTANTIATE_TEST_SUITE_P(AllWindows, LiteralWindowTest, ::testing::ValuesIn(kLiteralWindows),
                         [](const ::testing::TestParamInfo<LiteralWindow>& test) {
                           return std::string(test.param.name);
                         });

TEST(TemplateTextTest, LineBreaksAndMultiLineCaption) {
  QDialog dialog;
  TemplateControls controls;
  controls.Build(dialog, MainTemplate());
  EXPECT_EQ(controls.As<QPushButton>(kIdHomeAdjustment)->text(),
            QStringLiteral("Home position \nadjustment"));
  EXPECT_EQ(DisplayText("Input a value.\r\nFor the values"),
            QStringLiteral("Input a value.\nFor the values"));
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
  QWidget* group = controls.inOrder().back().widget;
  EXPECT_TRUE(group->geometry().contains(controls.Control(kIdPreReplacement)->geometry()));
  EXPECT_TRUE(group->geometry().contains(controls.Control(kIdPostReplacement)->geometry()));
  EXPECT_FALSE(group->geometry().intersects(controls.Control(kIdDiagnosis)->geometry()));
}

// The controls that the frame drives are in each procedure dialog's template, of the kind
// it drives them as; the gain box only where there is gain entry.
TEST(TemplateTextTest, ProcedureWindowsFindTheirControls) {
  for (const ProcedureKind kind :
       {ProcedureKind::kBackup, ProcedureKind::kPostReplacement, ProcedureKind::kHomeAdjustment}) {
    const ProcedureWindow& window = WindowOf(kind);
    SCOPED_TRACE(std::string(window.className));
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

TEST(ApplicationIconTest, EverySizeIsDrawnAndTheCommittedSvgIsTheArtwork) {
  for (int size : kIconSizes) {
    const QImage image = RenderIcon(size);
    EXPECT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;                  // a rounded corner
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;  // the tile
  }
  // The gear's ring, above its hole, in the gear's colour.
  EXPECT_EQ(RenderIcon(128).pixel(64, 34), IconArt()[1].fill.rgba());
  EXPECT_EQ(ApplicationIcon().availableSizes().size(), static_cast<qsizetype>(kIconSizes.size()));

  QFile committed(QStringLiteral(QUENSEL_SOURCE_DIR "/ui/icon/quensel.svg"));
  ASSERT_TRUE(committed.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(committed.readAll()), IconSvg())
      << "ui/icon/quensel.svg no longer matches the artwork; regenerate it with "
         "quensel_make_icon_files";
}

TEST(StringTableTest, AboutItemText) {
  EXPECT_EQ(LoadString(kStringAboutItem), "About Velmora(&A)...");
  EXPECT_TRUE(LoadString(999).empty());
}

}  // namespace
}  // namespace quensel::ui
