// Message boxes, the window menu, the Enter/Escape filter and the display check.
#include "ui/qt/message_box.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "procedures/messages.h"
#include "ui/qt/template_builder.h"
#include "ui/qt/window_menu.h"
#include "ui_test_support.h"

namespace quensel::qtui {
namespace {

using testing::ModalDriver;

// The title comes from the running executable's file name, found through /proc/self/exe. The
// second check pins the name of this test binary.
TEST(ApplicationTitleTest, IsTheExecutableFileNameWithoutDirectoryAndExtension) {
  // canonicalFilePath follows the /proc link to the real file, so completeBaseName sees the
  // binary's own name.
  const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  EXPECT_EQ(ApplicationTitle(), QFileInfo(executable).completeBaseName());
  EXPECT_EQ(ApplicationTitle(), QStringLiteral("quensel_ui_tests"));
}

// One row of the table: what to show, what the driver presses, what the operator should see, and
// what ShowMessageBox returns.
struct BoxCase {
  Buttons buttons;
  Icon icon;
  QMessageBox::StandardButton press;  // NoButton: the box is closed by its close box
  // The standard buttons, in the order the box shows them.
  QList<QMessageBox::StandardButton> shown;
  QMessageBox::Icon shownIcon;
  // The answer ShowMessageBox must return for this press.
  Answer answer;
};

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {};

// Every case shows the same message, so only the buttons, icon and answer vary. The message's line
// break reaches the box as "\n".
TEST_P(MessageBoxTest, CaptionTextButtonsIconAndAnswerAsTheOperatorSeesThem) {
  const BoxCase& c = GetParam();
  ModalDriver driver;
  // A NoButton press makes the driver close the box by its close box instead of a button.
  driver.Answer(c.press);
  const Answer answer =
      ShowMessageBox(nullptr, Message{std::string(text::kNoMotorUnit), c.buttons, c.icon});
  ASSERT_EQ(driver.boxes().size(), 1u);
  const testing::SeenBox& seen = driver.boxes()[0];
  EXPECT_EQ(seen.caption, ApplicationTitle());
  EXPECT_EQ(
      seen.text,
      QStringLiteral("Motor unit is not connected to the controller.\nCheck the connection."));
  EXPECT_EQ(seen.buttons, c.shown);
  EXPECT_EQ(seen.icon, c.shownIcon);
  // No standard button may carry an icon of its own.
  EXPECT_FALSE(seen.anyButtonHasIcon);
  EXPECT_EQ(answer, c.answer);
}

// Each button set is pressed each way. Closing by the close box answers Ok for an OK-only box,
// Cancel for OK/Cancel, and No for Yes/No. kWarning shows Warning, kError shows Critical and kNone
// shows NoIcon.
INSTANTIATE_TEST_SUITE_P(AllKinds, MessageBoxTest,
                         ::testing::Values(BoxCase{Buttons::kOk,
                                                   Icon::kWarning,
                                                   QMessageBox::Ok,
                                                   {QMessageBox::Ok},
                                                   QMessageBox::Warning,
                                                   Answer::kOk},
                                           BoxCase{Buttons::kOk,
                                                   Icon::kError,
                                                   QMessageBox::Ok,
                                                   {QMessageBox::Ok},
                                                   QMessageBox::Critical,
                                                   Answer::kOk},
                                           BoxCase{Buttons::kOk,
                                                   Icon::kError,
                                                   QMessageBox::NoButton,
                                                   {QMessageBox::Ok},
                                                   QMessageBox::Critical,
                                                   Answer::kOk},
                                           BoxCase{Buttons::kOkCancel,
                                                   Icon::kWarning,
                                                   QMessageBox::Ok,
                                                   {QMessageBox::Ok, QMessageBox::Cancel},
                                                   QMessageBox::Warning,
                                                   Answer::kOk},
                                           BoxCase{Buttons::kOkCancel,
                                                   Icon::kWarning,
                                                   QMessageBox::Cancel,
                                                   {QMessageBox::Ok, QMessageBox::Cancel},
                                                   QMessageBox::Warning,
                                                   Answer::kCancel},
                                           BoxCase{Buttons::kOkCancel,
                                                   Icon::kWarning,
                                                   QMessageBox::NoButton,
                                                   {QMessageBox::Ok, QMessageBox::Cancel},
                                                   QMessageBox::Warning,
                                                   Answer::kCancel},
                                           BoxCase{Buttons::kYesNo,
                                                   Icon::kNone,
                                                   QMessageBox::Yes,
                                                   {QMessageBox::Yes, QMessageBox::No},
                                                   QMessageBox::NoIcon,
                                                   Answer::kYes},
                                           BoxCase{Buttons::kYesNo,
                                                   Icon::kNone,
                                                   QMessageBox::No,
                                                   {QMessageBox::Yes, QMessageBox::No},
                                                   QMessageBox::NoIcon,
                                                   Answer::kNo},
                                           BoxCase{Buttons::kYesNo,
                                                   Icon::kNone,
                                                   QMessageBox::NoButton,
                                                   {QMessageBox::Yes, QMessageBox::No},
                                                   QMessageBox::NoIcon,
                                                   Answer::kNo}));

// WindowMessages shows boxes for a window, and the recorded owner must be that same window.
TEST(MessageBoxOwnerTest, IsModalToTheWindowInFront) {
  QDialog window;
  window.show();
  ModalDriver driver;
  driver.Answer(QMessageBox::Ok);
  WindowMessages messages(&window);
  messages.Show(Message{"x", Buttons::kOk, Icon::kWarning});
  ASSERT_EQ(driver.boxes().size(), 1u);
  EXPECT_EQ(driver.boxes()[0].owner, &window);
}

// The text is shown as typed. The UTF-8 bullets and their leading spaces stay, and "<b>" and "&"
// are taken neither as markup nor as a mnemonic.
TEST(MessageBoxTextTest, KeepsQuotesBulletsAndMarkupLikeCharactersVerbatim) {
  ModalDriver driver;
  driver.Answer(QMessageBox::Ok).Answer(QMessageBox::Ok);
  ShowMessageBox(nullptr, Message{std::string(text::kHomeWarning), Buttons::kOk, Icon::kWarning});
  ShowMessageBox(nullptr, Message{"<b>a & b</b>", Buttons::kOk, Icon::kWarning});
  ASSERT_EQ(driver.boxes().size(), 2u);
  EXPECT_EQ(
      driver.boxes()[0].text,
      QString::fromUtf8(
          "The home position adjustment will now begin.\nBe careful. The actuator will be in "
          "operation.\nMake sure of the following:\n  \xE2\x80\xA2 No load is attached to the "
          "actuator.\n  \xE2\x80\xA2 No objects are blocking the movable section of the "
          "actuator."));
  EXPECT_EQ(driver.boxes()[1].text, QStringLiteral("<b>a & b</b>"));
}

// The menu holds Close, a separator and the About item, in that order. About runs the callback and
// leaves the window open; Close hides the window with Rejected.
TEST(WindowMenuTest, CloseThenSeparatorAndAboutItem) {
  QDialog window;
  int abouts = 0;
  WindowMenu menu(window, "About Velmora(&A)...", [&] { ++abouts; });
  const QList<QAction*> actions = menu.menu().actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("Close"));
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), QStringLiteral("About Velmora(&A)..."));
  EXPECT_EQ(actions[2], menu.aboutAction());

  window.show();
  menu.aboutAction()->trigger();
  EXPECT_EQ(abouts, 1);
  EXPECT_TRUE(window.isVisible());
  menu.closeAction()->trigger();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.result(), QDialog::Rejected);
}

// With empty About text the menu holds only Close and aboutAction is null, so a caller must check
// it before use.
TEST(WindowMenuTest, EmptyAboutTextAddsNeitherSeparatorNorItem) {
  QDialog window;
  WindowMenu menu(window, "", [] {});
  ASSERT_EQ(menu.menu().actions().size(), 1);
  EXPECT_EQ(menu.menu().actions()[0]->text(), QStringLiteral("Close"));
  EXPECT_EQ(menu.aboutAction(), nullptr);
}

// Alt+Space goes through the window system, so the test waits up to 2000 ms for the menu to
// appear.
TEST(WindowMenuTest, OpensOnAltSpaceAndOnTheContextMenu) {
  QDialog window;
  WindowMenu menu(window, "About", [] {});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  QTest::keyClick(&window, Qt::Key_Space, Qt::AltModifier);
  EXPECT_TRUE(testing::WaitUntil([&] { return menu.menu().isVisible(); }, 2000));
  menu.menu().hide();
  // Emitting the window's context-menu signal opens the same menu at once, so no wait is needed.
  emit window.customContextMenuRequested(QPoint(5, 5));
  EXPECT_TRUE(menu.menu().isVisible());
  menu.menu().hide();
}

TEST(EnterEscapeFilterTest, NeitherPressesTheDefaultButtonNorCancelsButSpaceAndTabStillWork) {
  QDialog window;
  auto* ok = new QPushButton(QStringLiteral("OK"), &window);
  auto* other = new QPushButton(QStringLiteral("Other"), &window);
  ok->setDefault(true);
  int okPresses = 0;
  int otherPresses = 0;
  QObject::connect(ok, &QPushButton::clicked, [&] { ++okPresses; });
  QObject::connect(other, &QPushButton::clicked, [&] { ++otherPresses; });
  // The filter goes on the window before it is shown. The keys below go to the window itself and
  // to each button.
  InstallEnterEscapeFilter(window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  for (QWidget* target :
       {static_cast<QWidget*>(&window), static_cast<QWidget*>(ok), static_cast<QWidget*>(other)}) {
    target->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
      QTest::keyClick(target, key);
  }
  // On a plain QDialog, Escape would reject the dialog and Return would press the default button.
  // With the filter, neither happens and neither button is clicked.
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(okPresses, 0);
  EXPECT_EQ(otherPresses, 0);

  other->setFocus();
  QTest::keyClick(other, Qt::Key_Space);
  EXPECT_EQ(otherPresses, 1);
  // Tab still moves the focus, wrapping from Other, the last button created, on to OK.
  QTest::keyClick(other, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), ok);
}

// What a program run left behind.
struct ProgramRun {
  bool finished = false;  // within the time allowed
  // True only when the child ended through exit. A child killed by a signal leaves it false.
  bool exitedNormally = false;
  // Stays -1 unless the child exited normally.
  int exitCode = -1;
  // Everything the child wrote to stdout before its pipe closed or the time ran out.
  std::string out;
  // Everything the child wrote to stderr, gathered in the same way.
  std::string err;
};

// Runs a program without the named environment variables, by fork and exec. Not with
// QProcess: ThreadSanitizer does not follow the way it starts children, and afterwards
// reports races between threads of this process that are properly ordered.
ProgramRun RunProgram(const char* path, std::initializer_list<std::string_view> unset,
                      int timeoutMs) {
  // Copies the environment without the unset names. An entry with no '=' makes find return npos,
  // so its whole text counts as the name.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(unset.begin(), unset.end(), name) == unset.end()) environment.emplace_back(text);
  }
  // execve needs a null-terminated array of char*. These point into environment, which stays alive
  // until the exec.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program(path);
  // argv[0] is the path itself, and no other argument is passed.
  char* argv[] = {program.data(), nullptr};

  ProgramRun run;
  int outPipe[2];
  int errPipe[2];
  // O_CLOEXEC keeps the pipe ends out of the executed program; the dup2 copies onto stdout and
  // stderr do not carry the flag. If pipe2 fails, run is returned with finished still false.
  if (pipe2(outPipe, O_CLOEXEC) != 0) return run;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return run;
  }
  const pid_t pid = fork();
  // In the child, stdout and stderr go to the write ends. If execve fails, the child ends with
  // status 127.
  if (pid == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    execve(path, argv, envp.data());
    _exit(127);
  }
  // The parent closes its write ends, so that reading sees end of file once the child closes its
  // own. This happens before the fork failure is checked.
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return run;
  }

  // A single deadline for the whole run, so each poll waits only for the time that is left.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd fds[] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[] = {&run.out, &run.err};
  int openPipes = 2;
  // Loops until both pipes reach end of file or the time is up.
  while (openPipes > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // An interrupted poll goes round the loop again. Any other poll error stops the reading.
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      // revents can report a hang-up with no data. read then returns 0, and the pipe counts as
      // closed.
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --openPipes;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  // The run counts as finished only when both pipes closed in time. Otherwise the child is killed,
  // so that waitpid cannot block.
  run.finished = openPipes == 0;
  if (!run.finished) kill(pid, SIGKILL);
  int status = 0;
  // Reaps the child, retrying while interrupted, so no zombie remains.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitedNormally = WIFEXITED(status);
  // For example, exit(1) gives exitedNormally true and exitCode 1, while a SIGKILL gives false and
  // -1.
  run.exitCode = run.exitedNormally ? WEXITSTATUS(status) : -1;
  return run;
}

// The program itself, started where there is no screen: one plain sentence, no toolkit
// error, and an exit status that tells a script it did not run.
TEST(DisplayCheckTest, QuenselWithoutAScreenSaysSoAndEnds) {
  // Removes the display variables and QT_QPA_PLATFORM so the program finds no screen, and allows
  // it 20 seconds.
  const ProgramRun run =
      RunProgram(QUENSEL_EXECUTABLE, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, 20000);
  ASSERT_TRUE(run.finished);
  EXPECT_TRUE(run.exitedNormally);
  // Status 1 rather than 127 shows the program started and then chose to end.
  EXPECT_EQ(run.exitCode, 1);
  // Exactly these two lines on stderr, with no toolkit message before or after them.
  EXPECT_EQ(run.err,
            "Quensel cannot open its window: there is no display (neither DISPLAY nor "
            "WAYLAND_DISPLAY is set).\n"
            "Run it from a desktop session, or on a virtual screen (for example: xvfb-run -a "
            "Quensel).\n");
  EXPECT_TRUE(run.out.empty()) << run.out;
}

}  // namespace
}  // namespace quensel::qtui
