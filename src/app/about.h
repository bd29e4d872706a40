#pragma once
// The About box: the product's text and the program's version.
#include <QDialog>

class TAboutf : public QDialog {
 public:
  explicit TAboutf(QWidget* owner = nullptr);
  ~TAboutf() override;
};
