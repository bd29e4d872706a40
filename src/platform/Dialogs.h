#pragma once
// Message boxes, input boxes and file dialogs, one call each, routed through a
// replaceable responder. The application installs the Qt responder; tests
// install a ScriptedResponder that records what was asked and answers from a
// script. Without either, a console responder writes to stderr and answers
// with the default button, so tools without a display never block.
//
// All texts are UTF-8.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class MsgIcon { None, Error, Warning, Information, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
// The pressed button, numbered as the classic message box numbers them.
enum class MsgResult { None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  MsgIcon icon = MsgIcon::None;
  MsgButtons buttons = MsgButtons::Ok;
};

struct InputBoxRequest {
  std::string caption;
  std::string prompt;
  std::string defaultValue;
};

struct FileDialogRequest {
  bool save = false;
  std::string title;
  std::string filter;      // "Shapefiles (*.shp)|*.shp|All files (*.*)|*.*"
  std::string initialDir;
  std::string fileName;
  std::string defaultExt;
};

class DialogResponder {
 public:
  virtual ~DialogResponder() = default;
  virtual MsgResult MessageBox(const MessageBoxRequest& req) = 0;
  // nullopt when the user cancelled.
  virtual std::optional<std::string> InputBox(const InputBoxRequest& req) = 0;
  virtual std::optional<std::string> FileDialog(const FileDialogRequest& req) = 0;
};

// Replaces the process-wide responder; returns the previous one.
std::shared_ptr<DialogResponder> SetDialogResponder(std::shared_ptr<DialogResponder> responder);
DialogResponder& CurrentDialogResponder();

MsgResult ShowMessageBox(const std::string& text, const std::string& caption, MsgIcon icon = MsgIcon::None,
                         MsgButtons buttons = MsgButtons::Ok);
std::optional<std::string> ShowInputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& defaultValue = {});
std::optional<std::string> ShowFileDialog(const FileDialogRequest& req);

// The button a box answers with when nobody is there to press one.
MsgResult DefaultButton(MsgButtons buttons);

// Writes every request to stderr and answers with the defaults.
class ConsoleResponder : public DialogResponder {
 public:
  MsgResult MessageBox(const MessageBoxRequest& req) override;
  std::optional<std::string> InputBox(const InputBoxRequest& req) override;
  std::optional<std::string> FileDialog(const FileDialogRequest& req) override;
};

// Records every request and answers from queued scripts; an empty script
// answers with the default button, the default input and a cancelled dialog.
class ScriptedResponder : public DialogResponder {
 public:
  MsgResult MessageBox(const MessageBoxRequest& req) override;
  std::optional<std::string> InputBox(const InputBoxRequest& req) override;
  std::optional<std::string> FileDialog(const FileDialogRequest& req) override;

  std::deque<MsgResult> messageAnswers;
  std::deque<std::optional<std::string>> inputAnswers;
  std::deque<std::optional<std::string>> fileAnswers;

  std::vector<MessageBoxRequest> messages;
  std::vector<InputBoxRequest> inputs;
  std::vector<FileDialogRequest> fileDialogs;
};

// Installs a responder for the length of a scope and puts the previous one back.
class ScopedDialogResponder {
 public:
  explicit ScopedDialogResponder(std::shared_ptr<DialogResponder> responder)
      : previous_(SetDialogResponder(std::move(responder))) {}
  ~ScopedDialogResponder() { SetDialogResponder(previous_); }
  ScopedDialogResponder(const ScopedDialogResponder&) = delete;
  ScopedDialogResponder& operator=(const ScopedDialogResponder&) = delete;

 private:
  std::shared_ptr<DialogResponder> previous_;
};
