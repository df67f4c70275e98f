// Shared by the GUI test programs: the Qt application and the application
// object for the whole program (offscreen under CTest), a temporary folder
// per test, a recorder for the exceptions that handlers let escape, and
// drivers for modal windows, which run their own message loops.
#pragma once

#include <Forms.hpp>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

class GuiEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    VclLayer::StartApplication(argc, argv);
  }
  void TearDown() override { VclLayer::EndApplication(); }
};

// A fresh folder for the running test, removed afterwards.
class TempFolder {
public:
  TempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("ardel-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  std::string Path() const { return path_.string() + "/"; }

private:
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Records what TApplication::HandleException receives instead of showing it.
class ExceptionLog : public TObject {
public:
  ExceptionLog() { Application->OnException = TExceptionEvent(this, &ExceptionLog::Record); }
  ~ExceptionLog() override { Application->OnException = TExceptionEvent(); }
  void Record(TObject*, Exception* E) { messages.push_back(E->Message.str()); }
  std::vector<std::string> messages;
};

// Runs action on the modal window once one is up: call it before what opens
// the window, whose loop then runs the action.
inline void WhenModal(std::function<void(QWidget*)> action) {
  auto* timer = new QTimer;
  const auto start = std::chrono::steady_clock::now();
  QObject::connect(timer, &QTimer::timeout, timer, [timer, action, start] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
        timer->deleteLater();
        timer->stop();
        ADD_FAILURE() << "no modal window came up";
      }
      return;
    }
    timer->stop();
    timer->deleteLater();
    action(modal);
  });
  timer->start(5);
}

// Types name into the next file dialog and confirms it (or cancels when
// name is empty); directory receives the folder the dialog started in.
inline void AnswerFileDialog(const std::string& name, QString* directory = nullptr) {
  WhenModal([name, directory](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr) << "the modal window is not a file dialog";
    if (directory) *directory = dialog->directory().absolutePath();
    if (name.empty()) {
      dialog->reject();
      return;
    }
    dialog->selectFile(QString::fromStdString(name));
    QMetaObject::invokeMethod(dialog, "accept");
  });
}
