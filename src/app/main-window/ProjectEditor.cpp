/*
 * Loads a project file's bytes into a plain-text editor and writes the edited text back as the
 * file was stored. LoadFile decodes the bytes as UTF-8, or Latin-1 when they are not valid UTF-8,
 * and turns CR LF into LF. It records both choices in latin1_ and crlf_, and WriteTo reads them to
 * encode the text again. The status line's path panel serves as the record of the loaded file:
 * SaveAs and the save button do nothing while it is empty.
 */
#include "main-window/ProjectEditor.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>

#include "ByteSource.h"
#include "Dialogs.h"
#include "InOutError.h"
#include "NewFiles.h"
#include "PlatformFile.h"

namespace {

// The file's bytes; a file that cannot be opened or read is the platform's
// file error, as every other command reports it.
std::string ReadWholeFile(const std::string& path) {
  try {
    return OpenFileSource(path)->ReadAll();
  } catch (const EByteSourceError& e) {
    // An error with no errno is reported as EIO, so the resulting EInOutError never carries code
    // zero.
    throw EInOutError(IoCodeFromErrno(e.Errno() != 0 ? e.Errno() : EIO), e.what());
  }
}

QPushButton* MakeButton(const char* caption, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  // No button takes Enter for itself, which leaves Enter in the search edit to start Find.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TProjectEditor::TProjectEditor(QWidget* owner) : QWidget(owner, Qt::Tool) {
  setWindowTitle("Project Editor");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  SaveToolBar = new QToolBar(this);
  btnSave = new QToolButton(SaveToolBar);
  btnSave->setText("Save");
  // Hiding the action returned by addWidget hides the button. The whole toolbar is hidden and
  // disabled as well.
  SaveToolBar->addWidget(btnSave)->setVisible(false);
  btnSave->setEnabled(false);
  SaveToolBar->setEnabled(false);
  SaveToolBar->setVisible(false);
  layout->addWidget(SaveToolBar);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(2);
  TopButton = MakeButton("Top", this);
  FindButton = MakeButton("Find", this);
  // The search text starts out as "Path".
  FindTextEdit = new QLineEdit("Path", this);
  SaveAsButton = MakeButton("SaveAs", this);
  SaveAsPathEdit = new QLineEdit(this);
  OpenButton = MakeButton("Open", this);
  // Each button is exactly as wide as its caption plus 16 pixels, and the two edits share the rest
  // of the row.
  for (QPushButton* b : {TopButton, FindButton, SaveAsButton, OpenButton})
    b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + 16);
  row->addWidget(TopButton);
  row->addWidget(FindButton);
  row->addWidget(FindTextEdit, 1);
  row->addWidget(SaveAsButton);
  row->addWidget(SaveAsPathEdit, 2);
  row->addWidget(OpenButton);
  layout->addLayout(row);

  Editor = new QPlainTextEdit(this);
  Editor->setFont(QFont("Verdana"));
  Editor->setLineWrapMode(QPlainTextEdit::NoWrap);
  Editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The found text stays marked while the focus is on the search edit.
  QPalette editorPalette = Editor->palette();
  editorPalette.setColor(QPalette::Inactive, QPalette::Highlight,
                         editorPalette.color(QPalette::Active, QPalette::Highlight));
  editorPalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         editorPalette.color(QPalette::Active, QPalette::HighlightedText));
  Editor->setPalette(editorPalette);
  layout->addWidget(Editor, 1);

  StatusBar = new QStatusBar(this);
  StatusBar->setSizeGripEnabled(false);
  FileCaptionPanel = new QLabel("File", StatusBar);
  FileCaptionPanel->setAlignment(Qt::AlignCenter);
  FileCaptionPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  // The "File" panel is at least 25 pixels wide.
  FileCaptionPanel->setFixedWidth(std::max(25, FileCaptionPanel->fontMetrics().horizontalAdvance("File") + 8));
  FilePathPanel = new QLabel(StatusBar);
  StatusBar->addWidget(FileCaptionPanel);
  StatusBar->addWidget(FilePathPanel, 1);
  layout->addWidget(StatusBar);

  resize(406, 219);

  connect(OpenButton, &QPushButton::clicked, this, [this] { OpenClick(); });
  connect(SaveAsButton, &QPushButton::clicked, this, [this] { SaveAsClick(); });
  connect(TopButton, &QPushButton::clicked, this, [this] { TopClick(); });
  connect(FindButton, &QPushButton::clicked, this, [this] { FindClick(); });
  connect(FindTextEdit, &QLineEdit::returnPressed, this, [this] { FindTextEditKeyPress(); });
  connect(Editor, &QPlainTextEdit::textChanged, this, [this] { EditorChange(); });
  connect(btnSave, &QToolButton::clicked, this, [this] { btnSaveClick(); });
}

TProjectEditor::~TProjectEditor() = default;

void TProjectEditor::LoadFile(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  // A file in a single-byte code page loads one character per byte, so that
  // saving it unedited gives the same bytes back.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  // The decoder is stateless and sees all the bytes at once, so one invalid sequence anywhere sets
  // hasError. The whole file is then decoded again as Latin-1. For example, the bytes "caf"
  // followed by 0xE9 load as "café".
  QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  latin1_ = utf8.hasError();
  if (latin1_) text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  crlf_ = text.contains(QLatin1String("\r\n"));
  if (crlf_) text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  // setPlainText emits textChanged, so loading a file also enables the save button through
  // EditorChange.
  Editor->setPlainText(text);
  SaveAsPathEdit->setText(QString::fromStdString(path));
  FilePathPanel->setText(QString::fromStdString(path));
}

void TProjectEditor::WriteTo(const std::string& path) {
  if (path.empty()) throw EInOutError(ioFileNotFound, "Cannot write the project: no file name is given");
  // The document's own text: paragraph breaks as line breaks, every other
  // character (a no-break space too) as typed.
  QString text = Editor->document()->toRawText();
  // Between blocks, toRawText holds U+2029 where the file had its line breaks.
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  if (crlf_) text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  QByteArray bytes;
  if (latin1_) {
    // Every character is checked before conversion, because toLatin1 would replace one outside
    // Latin-1 without a word. A single '€' (U+20AC) throws, and nothing is written.
    for (QChar c : text)
      if (c.unicode() > 0xFF)
        throw EInOutError(ioWriteError, "Cannot write \"" + path + "\": the character '" + QString(c).toStdString() +
                                            "' does not exist in the file's character set");
    bytes = text.toLatin1();
  } else {
    bytes = text.toUtf8();
  }
  ReplaceFileContents(path, std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void TProjectEditor::OpenClick() {
  FileDialogRequest request;
  request.title = "Open File";
  request.filter = "GPR|*.gpr";
  request.defaultExt = "gpr";
  request.initialDir = OpenDialogInitialDir;
  const std::optional<std::string> name = ShowFileDialog(request);
  // A cancelled dialog leaves the editor as it was.
  if (!name) return;
  LoadFile(*name);
}

void TProjectEditor::SaveAsClick() {
  // While no file has been loaded, SaveAs does nothing, even when a path has been typed.
  if (FilePathPanel->text().isEmpty()) return;
  const std::string path = SaveAsPathEdit->text().toStdString();
  WriteTo(path);
  // The panel is updated only after WriteTo succeeds. From then on, the save button writes to the
  // new path.
  FilePathPanel->setText(QString::fromStdString(path));
}

void TProjectEditor::TopClick() {
  QTextCursor cursor(Editor->document());
  cursor.setPosition(0);
  // An empty document has no first character, so the caret is left at 0 with nothing selected.
  if (!Editor->document()->isEmpty()) cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  Editor->setTextCursor(cursor);
}

void TProjectEditor::FindClick() {
  const QString s = FindTextEdit->text();
  QString text = Editor->document()->toRawText();
  // This is the same text WriteTo saves. Each block break counts as one character, so the indexes
  // match document positions.
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  const QTextCursor current = Editor->textCursor();
  const qsizetype from = current.selectionEnd();
  // The search starts at the end of the selection and does not wrap. In "ab\nab", searching "ab"
  // after Top (selection 0..1) starts at 1 and selects 3..5. The next Find starts at 5 and reports
  // "Not found". An empty search text is always "Not found".
  const qsizetype found = s.isEmpty() || from > text.size() ? -1 : text.indexOf(s, from, Qt::CaseSensitive);
  if (found < 0) {
    ShowMessageBox("Not found", "Orvane");
    return;
  }
  QTextCursor cursor(Editor->document());
  cursor.setPosition(static_cast<int>(found));
  cursor.setPosition(static_cast<int>(found + s.size()), QTextCursor::KeepAnchor);
  Editor->setTextCursor(cursor);
}

void TProjectEditor::FindTextEditKeyPress() { FindClick(); }

void TProjectEditor::EditorChange() { btnSave->setEnabled(true); }

void TProjectEditor::btnSaveClick() {
  const std::string path = FilePathPanel->text().toStdString();
  // With no file loaded, the path is empty and nothing is written.
  if (path.empty()) return;
  WriteTo(path);
}
