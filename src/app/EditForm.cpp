/*
 * Builds the Project Editor as a top-level window that stacks two line edits, the text editor and
 * a status bar; LoadFile puts the given path into Edit2 and the status label.
 */
#include "EditForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QVBoxLayout>

TfEdit::TfEdit(QWidget* owner) : QWidget(owner, Qt::Window) {
  auto* layout = new QVBoxLayout(this);
  Edit1 = new QLineEdit(this);
  Edit2 = new QLineEdit(this);
  Editor = new QPlainTextEdit(this);
  StatusBar1 = new QStatusBar(this);
  // The label is parented to the status bar and added to it, so the bar lays it out and deletes
  // it.
  StatusPanel1 = new QLabel(StatusBar1);
  StatusBar1->addWidget(StatusPanel1);
  layout->addWidget(Edit1);
  layout->addWidget(Edit2);
  layout->addWidget(Editor);
  layout->addWidget(StatusBar1);
}

TfEdit::~TfEdit() = default;

void TfEdit::LoadFile(const std::string& path) {
  Edit2->setText(QString::fromStdString(path));
  StatusPanel1->setText(QString::fromStdString(path));
}
