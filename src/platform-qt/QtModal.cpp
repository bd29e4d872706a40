#include "QtModal.h"

#include <QCoreApplication>
#include <QDialog>
#include <utility>

namespace {

TModalHook& Hook() {
  static TModalHook hook;
  return hook;
}

}  // namespace

int RunModal(QDialog& dialog) {
  if (!Hook()) return dialog.exec();
  // The hook stands in for the user: it sees the form as it would be shown.
  // Taken by value, so a hook that opens another form may install a new one.
  TModalHook hook = Hook();
  dialog.setResult(QDialog::Rejected);
  dialog.show();
  QCoreApplication::processEvents();
  hook(dialog);
  const int result = dialog.result();
  dialog.hide();
  return result;
}

TModalHook SetModalHook(TModalHook hook) { return std::exchange(Hook(), std::move(hook)); }
