#include "QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

namespace {

// One type of Qt's dialog: the label, then the patterns in brackets,
// separated by blanks. Qt takes the patterns from the last brackets of the
// text, whatever the label holds; the dialog shows only what comes before
// them (HideNameFilterDetails), so the label reads as the program wrote it.
QString QtNameFilter(const QString& label, const QStringList& patterns) {
  return label + " (" + patterns.join(' ') + ")";
}

// A classic filter, "Label|*.x;*.y|All files (*.*)|*.*", as Qt's types: each
// label with the patterns of its pattern part, which ";" separates. "*.*"
// names every file, as in the classic dialogs, a name without a dot too.
QStringList QtNameFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& part : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      const QString pattern = part.trimmed();
      if (!pattern.isEmpty()) patterns << (pattern == "*.*" ? QStringLiteral("*") : pattern);
    }
    if (!patterns.isEmpty()) out << QtNameFilter(parts[i], patterns);
  }
  return out;
}

// The wildcards of the classic dialogs; a "[" may well be part of a name.
bool HoldsWildcard(const QString& name) { return name.contains('*') || name.contains('?'); }

// Qt's own file dialog (the same on every desktop), set up from a request.
// A save dialog replaces an existing file without asking: the program asks
// itself where it means to. A name holding a wildcard ("*.gpr", as a save
// dialog proposes) filters the list, as in the classic dialogs, and never
// names a file: Enter on it shows the matching files and the dialog stays.
class TFileDialog : public QFileDialog {
 public:
  TFileDialog(QWidget* parent, const FileDialogRequest& req)
      : QFileDialog(parent, QString::fromStdString(req.title)),
        save_(req.save),
        defaultExt_(QString::fromStdString(req.defaultExt)) {
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::DontConfirmOverwrite);
    setAcceptMode(req.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    setFileMode(req.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    setOption(QFileDialog::HideNameFilterDetails);
    const QStringList filters = QtNameFilters(req.filter);
    if (!filters.isEmpty()) setNameFilters(filters);
    // A relative initial folder or name is taken from the current folder.
    QString folder = QString::fromStdString(req.initialDir);
    QString name = QString::fromStdString(req.fileName);
    if (!name.isEmpty()) {
      const QFileInfo info(folder.isEmpty() ? name : folder + "/" + name);
      folder = info.absolutePath();
      name = info.fileName();
    }
    if (!folder.isEmpty()) setDirectory(folder);
    if (!name.isEmpty()) selectFile(name);
  }

  void accept() override {
    const QStringList files = selectedFiles();
    const QFileInfo typed(files.isEmpty() ? QString() : files.first());
    if (!HoldsWildcard(typed.fileName())) {
      if (!save_) {
        chosen_ = NamedWithDefaultExtension(typed);
        if (!chosen_.isEmpty()) {
          QDialog::accept();
          return;
        }
      }
      QFileDialog::accept();
      return;
    }
    if (typed.absoluteDir().exists()) setDirectory(typed.absolutePath());
    const QString pattern = QtNameFilter(typed.fileName(), {typed.fileName()});
    QStringList filters = nameFilters();
    if (!filters.contains(pattern)) filters.prepend(pattern);
    setNameFilters(filters);
    selectNameFilter(pattern);
  }

  // The file chosen: the one the dialog names, unless the name typed stood
  // for another.
  QString Chosen() const {
    if (!chosen_.isEmpty()) return chosen_;
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
  }

 private:
  // A name typed without an extension that names no file stands for the file
  // of that name with the default extension, as the classic dialogs open it.
  // Their names match in any case, so the extension as given ("XLS") and in
  // small letters ("xls") are both tried. Empty when it stands for no other.
  QString NamedWithDefaultExtension(const QFileInfo& typed) const {
    if (defaultExt_.isEmpty() || typed.fileName().isEmpty() || !typed.suffix().isEmpty() || typed.exists())
      return QString();
    for (const QString& ext : {defaultExt_, defaultExt_.toLower()}) {
      const QFileInfo named(typed.absoluteFilePath() + "." + ext);
      if (named.isFile()) return named.absoluteFilePath();
    }
    return QString();
  }

  bool save_;
  QString defaultExt_;
  QString chosen_;
};

// The window a box or dialog opens over: the active one, unless a window of
// the program that stays on top of the others is shown (the Information
// window): over the active window the box would open behind it, where the
// user does not see what waits for an answer. The engine's progress windows,
// which never take the focus and close with their work, are none of those.
QWidget* OwnerOfBox() {
  const auto staysOnTop = [](const QWidget* w) {
    const Qt::WindowFlags flags = w->windowFlags();
    const Qt::WindowType type = w->windowType();
    return w->isVisible() && !w->isMinimized() && flags.testFlag(Qt::WindowStaysOnTopHint) &&
           !flags.testFlag(Qt::WindowDoesNotAcceptFocus) &&
           (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool);
  };
  QWidget* active = QApplication::activeWindow();
  if (active != nullptr && staysOnTop(active)) return active;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (staysOnTop(w)) return w;
  return active;
}

class QtResponder : public DialogResponder {
 public:
  MsgResult MessageBox(const MessageBoxRequest& req) override {
    QMessageBox box(OwnerOfBox());
    box.setWindowTitle(QString::fromStdString(req.caption));
    box.setText(QString::fromStdString(req.text));
    // What a box says (an address, an error) can be selected and copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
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
        QInputDialog::getText(OwnerOfBox(), QString::fromStdString(req.caption),
                              QString::fromStdString(req.prompt), QLineEdit::Normal,
                              QString::fromStdString(req.defaultValue), &ok);
    if (!ok) return std::nullopt;
    return text.toStdString();
  }

  std::optional<std::string> FileDialog(const FileDialogRequest& req) override {
    TFileDialog dialog(OwnerOfBox(), req);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    QString chosen = dialog.Chosen();
    if (chosen.isEmpty()) return std::nullopt;
    if (req.save && !req.defaultExt.empty() && QFileInfo(chosen).suffix().isEmpty()) {
      chosen += "." + QString::fromStdString(req.defaultExt);
    }
    return chosen.toStdString();
  }
};

}  // namespace

std::shared_ptr<DialogResponder> MakeQtDialogResponder() { return std::make_shared<QtResponder>(); }
