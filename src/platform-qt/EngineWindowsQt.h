#pragma once
// The engine's message and progress windows as real Qt windows: a yellow,
// stay-on-top QWidget with a frame panel and a text panel, processing pending
// events after each update.
#include <memory>

#include "EngineWindows.h"

// A real window (invisible until shown) when a QApplication exists; null otherwise.
std::unique_ptr<TEngineWindowView> CreateQtEngineWindowView();
// Makes the engine's windows Qt windows from now on (the application calls
// this once its QApplication exists).
void InstallQtEngineWindows();
