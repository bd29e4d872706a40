#include "QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

namespace {

// "Name (*.x)|*.x|All (*.*)|*.*" -> "Name (*.x);;All (*.*)"
QString qtFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString& label = parts[i];
    out << (label.contains('(') ? label : label + " (" + QString(parts[i + 1]).replace(';', ' ') + ")");
  }
  return out.join(";;");
}

class QtResponder : public DialogResponder {
 public:
  MsgResult MessageBox(const MessageBoxRequest& req) override {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(req.caption));
    box.setText(QString::fromStdString(req.text));
    switch (req.icon) {
      case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
      case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
      case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
      case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
      case MsgIcon::None: break;
    }
    QMessageBox::StandardButtons buttons;
    switch (req.buttons) {
      case MsgButtons::Ok: buttons = QMessageBox::Ok; break;
      case MsgButtons::OkCancel: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
      case MsgButtons::YesNo: buttons = QMessageBox::Yes | QMessageBox::No; break;
      case MsgButtons::YesNoCancel: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
      case MsgButtons::RetryCancel: buttons = QMessageBox::Retry | QMessageBox::Cancel; break;
      case MsgButtons::AbortRetryIgnore: buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore; break;
    }
    box.setStandardButtons(buttons);
    switch (box.exec()) {
      case QMessageBox::Ok: return MsgResult::Ok;
      case QMessageBox::Cancel: return MsgResult::Cancel;
      case QMessageBox::Yes: return MsgResult::Yes;
      case QMessageBox::No: return MsgResult::No;
      case QMessageBox::Retry: return MsgResult::Retry;
      case QMessageBox::Abort: return MsgResult::Abort;
      case QMessageBox::Ignore: return MsgResult::Ignore;
      default: return MsgResult::Cancel;
    }
  }

  std::optional<std::string> InputBox(const InputBoxRequest& req) override {
    bool ok = false;
    const QString text =
        QInputDialog::getText(QApplication::activeWindow(), QString::fromStdString(req.caption),
                              QString::fromStdString(req.prompt), QLineEdit::Normal,
                              QString::fromStdString(req.defaultValue), &ok);
    if (!ok) return std::nullopt;
    return text.toStdString();
  }

  std::optional<std::string> FileDialog(const FileDialogRequest& req) override {
    QString dir = QString::fromStdString(req.initialDir);
    if (!req.fileName.empty()) dir = dir.isEmpty() ? QString::fromStdString(req.fileName) : dir + "/" + QString::fromStdString(req.fileName);
    const QString title = QString::fromStdString(req.title);
    const QString filter = qtFilter(req.filter);
    QString chosen = req.save ? QFileDialog::getSaveFileName(QApplication::activeWindow(), title, dir, filter)
                              : QFileDialog::getOpenFileName(QApplication::activeWindow(), title, dir, filter);
    if (chosen.isEmpty()) return std::nullopt;
    if (req.save && !req.defaultExt.empty() && QFileInfo(chosen).suffix().isEmpty()) {
      chosen += "." + QString::fromStdString(req.defaultExt);
    }
    return chosen.toStdString();
  }
};

}  // namespace

std::shared_ptr<DialogResponder> MakeQtDialogResponder() { return std::make_shared<QtResponder>(); }
