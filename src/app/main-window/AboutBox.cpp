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
  ProductTextMemo = new QPlainTextEdit(this);
  ProductTextMemo->setReadOnly(true);
  ProductTextMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(ProductTextMemo, 1);

  auto* panel = new QFrame(this);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(4, 4, 4, 4);
  OkButton = new QPushButton("OK", panel);
  OkButton->setDefault(true);
  row->addStretch(1);
  row->addWidget(OkButton);
  row->addStretch(1);
  layout->addWidget(panel);

  QStringList lines;
  for (const char* line : kProductText) lines << QString::fromUtf8(line);
  ProductTextMemo->setPlainText(lines.join('\n'));

  connect(OkButton, &QPushButton::clicked, this, [this] { OkClick(); });
  FormCreate();
  // 324 x 185, taller where this system's font needs more room for the
  // eleven lines, so that the version line shows without scrolling.
  const QFontMetrics metrics(ProductTextMemo->font());
  const int memoHeight = static_cast<int>(kLines + 1) * metrics.lineSpacing() +
                         2 * static_cast<int>(ProductTextMemo->document()->documentMargin()) +
                         2 * ProductTextMemo->frameWidth() + 2;
  setFixedSize(324, std::max(185, memoHeight + panel->sizeHint().height()));
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::FormCreate() {
  QTextCursor end(ProductTextMemo->document());
  end.movePosition(QTextCursor::End);
  end.insertText(QString::fromStdString(ProgramFileVersion()));
}

void TAboutBox::OkClick() { accept(); }
