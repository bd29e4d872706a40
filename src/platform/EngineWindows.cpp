#include "EngineWindows.h"

#include <utility>

namespace {

// Installed once at start by the application, read when a window is made.
TEngineWindowViewFactory& Factory() {
  static TEngineWindowViewFactory factory;
  return factory;
}

}  // namespace

void SetEngineWindowViewFactory(TEngineWindowViewFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<TEngineWindowView> CreateEngineWindowView() {
  const TEngineWindowViewFactory& factory = Factory();
  return factory ? factory() : nullptr;
}
