#pragma once
// The responder the application installs: real Qt message boxes, input boxes
// and file dialogs. Needs a QApplication.
#include <memory>

#include "Dialogs.h"

std::shared_ptr<DialogResponder> MakeQtDialogResponder();
