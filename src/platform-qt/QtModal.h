#pragma once
// Every modal form opens through RunModal, so that a test can fill a form in
// and close it where a user would: with a hook installed the form is shown,
// the hook is called with it once events have let it settle, and the form's
// result is whatever the hook closed it with (QDialog::Rejected when the hook
// leaves it open). Without a hook the form runs its own event loop (exec).
#include <functional>

class QDialog;

using TModalHook = std::function<void(QDialog& dialog)>;

int RunModal(QDialog& dialog);

// Installs the hook for the forms that follow (empty: forms run for the user).
// Returns the previous hook, so a test can put it back.
TModalHook SetModalHook(TModalHook hook);

// A test's scope: the hook holds until the scope ends.
class TScopedModalHook {
 public:
  explicit TScopedModalHook(TModalHook hook) : previous_(SetModalHook(std::move(hook))) {}
  ~TScopedModalHook() { SetModalHook(std::move(previous_)); }
  TScopedModalHook(const TScopedModalHook&) = delete;
  TScopedModalHook& operator=(const TScopedModalHook&) = delete;

 private:
  TModalHook previous_;
};
