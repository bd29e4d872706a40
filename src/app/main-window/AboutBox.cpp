#include "main-window/AboutBox.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

// The build passes the project's version; a build that does not shows none.
#ifndef ORVANE_VERSION
#define ORVANE_VERSION ""
#endif

namespace {

// The product's text: name, rights, web page, support and licence, in
// groups, then the version line that FormCreate completes.
constexpr const char* kProductText[] = {
    "Calvorn Orvane",
    "Census maps and tables for the desktop",
    "",
    "Copyright (c) Calvorn. All rights reserved.",
    "",
    "Web: https://www.calvorn.example/orvane",
    "Support: support@calvorn.example",
    "",
    "The licence terms are in the file LICENSE.txt",
    "in the program's folder.",
    "Version: ",
};

constexpr std::size_t kLines = std::size(kProductText);

}  // namespace

std::string ProgramFileVersion() { return ORVANE_VERSION; }

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner) {
  setWindowTitle("About Calvorn GIS");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(Memo1, 1);

  auto* panel = new QFrame(this);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(4, 4, 4, 4);
  Button1 = new QPushButton("OK", panel);
  Button1->setDefault(true);
  row->addStretch(1);
  row->addWidget(Button1);
  row->addStretch(1);
  layout->addWidget(panel);

  QStringList lines;
  for (const char* line : kProductText) lines << QString::fromUtf8(line);
  Memo1->setPlainText(lines.join('\n'));

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  FormCreate();
  // 324 x 185, taller where this system's font needs more room for the
  // eleven lines, so that the version line shows without scrolling.
  const QFontMetrics metrics(Memo1->font());
  const int memoHeight = static_cast<int>(kLines + 1) * metrics.lineSpacing() +
                         2 * static_cast<int>(Memo1->document()->documentMargin()) + 2 * Memo1->frameWidth() + 2;
  setFixedSize(324, std::max(185, memoHeight + panel->sizeHint().height()));
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::FormCreate() {
  QTextCursor end(Memo1->document());
  end.movePosition(QTextCursor::End);
  end.insertText(QString::fromStdString(ProgramFileVersion()));
}

void TAboutBox::Button1Click() { accept(); }
