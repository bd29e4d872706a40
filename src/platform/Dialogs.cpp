/*
 * Sends each dialog call to one responder shared by the whole process, kept in a function-local
 * static slot that starts out holding a console responder. SetDialogResponder swaps that responder
 * and returns the old one, and the Show functions wrap their arguments into request structs. The
 * console responder writes to stderr and answers at once, while the scripted one records each
 * request and takes answers from its queues, using the same defaults once a queue is empty.
 */
#include "Dialogs.h"

#include <iostream>

namespace {

std::shared_ptr<DialogResponder>& responderSlot() {
  // The slot is created on first use, so a call made before any SetDialogResponder still reaches a
  // console responder.
  static std::shared_ptr<DialogResponder> slot = std::make_shared<ConsoleResponder>();
  return slot;
}

}  // namespace

std::shared_ptr<DialogResponder> SetDialogResponder(std::shared_ptr<DialogResponder> responder) {
  // A null responder is swapped for a console one, so CurrentDialogResponder never dereferences
  // null.
  if (!responder) responder = std::make_shared<ConsoleResponder>();
  // Moving the slot's value out before assigning gives the caller the old responder, which
  // ScopedDialogResponder puts back when it ends.
  auto previous = std::move(responderSlot());
  responderSlot() = std::move(responder);
  return previous;
}

DialogResponder& CurrentDialogResponder() { return *responderSlot(); }

MsgResult ShowMessageBox(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons) {
  return CurrentDialogResponder().MessageBox({text, caption, icon, buttons});
}

std::optional<std::string> ShowInputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& defaultValue) {
  return CurrentDialogResponder().InputBox({caption, prompt, defaultValue});
}

std::optional<std::string> ShowFileDialog(const FileDialogRequest& req) {
  return CurrentDialogResponder().FileDialog(req);
}

MsgResult DefaultButton(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::Ok:
    case MsgButtons::OkCancel: return MsgResult::Ok;
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel: return MsgResult::Yes;
    case MsgButtons::RetryCancel: return MsgResult::Retry;
    case MsgButtons::AbortRetryIgnore: return MsgResult::Abort;
  }
  // Reached only by a value outside the enumerators, such as one cast from an int.
  return MsgResult::Ok;
}

MsgResult ConsoleResponder::MessageBox(const MessageBoxRequest& req) {
  std::cerr << "[" << req.caption << "] " << req.text << '\n';
  return DefaultButton(req.buttons);
}

std::optional<std::string> ConsoleResponder::InputBox(const InputBoxRequest& req) {
  std::cerr << "[" << req.caption << "] " << req.prompt << " -> " << req.defaultValue << '\n';
  // Answers as if the user accepted the default, and never returns nullopt.
  return req.defaultValue;
}

std::optional<std::string> ConsoleResponder::FileDialog(const FileDialogRequest& req) {
  std::cerr << "[" << req.title << "] file dialog cancelled (no display)\n";
  return std::nullopt;
}

MsgResult ScriptedResponder::MessageBox(const MessageBoxRequest& req) {
  // The request is recorded before the queue is checked, so it is logged even when no scripted
  // answer remains.
  messages.push_back(req);
  if (messageAnswers.empty()) return DefaultButton(req.buttons);
  const MsgResult r = messageAnswers.front();
  messageAnswers.pop_front();
  return r;
}

std::optional<std::string> ScriptedResponder::InputBox(const InputBoxRequest& req) {
  inputs.push_back(req);
  if (inputAnswers.empty()) return req.defaultValue;
  auto r = inputAnswers.front();
  inputAnswers.pop_front();
  return r;
}

std::optional<std::string> ScriptedResponder::FileDialog(const FileDialogRequest& req) {
  fileDialogs.push_back(req);
  if (fileAnswers.empty()) return std::nullopt;
  auto r = fileAnswers.front();
  fileAnswers.pop_front();
  return r;
}
