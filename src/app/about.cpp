/*
 * Builds the About dialog; only its window title is set.
 */
#include "about.h"

TAboutf::TAboutf(QWidget* owner) : QDialog(owner) { setWindowTitle("About"); }

TAboutf::~TAboutf() = default;
