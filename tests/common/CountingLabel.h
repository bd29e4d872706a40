#pragma once
// A label that counts its paints: whether a window repainted while work ran.
#include <QLabel>
#include <QPaintEvent>

namespace orvane_test {

class CountingLabel : public QLabel {
 public:
  using QLabel::QLabel;
  int Paints = 0;

 protected:
  void paintEvent(QPaintEvent* e) override {
    ++Paints;
    QLabel::paintEvent(e);
  }
};

}  // namespace orvane_test
