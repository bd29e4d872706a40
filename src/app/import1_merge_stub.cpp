// Placeholders for the merge handlers until the merge and the field chooser
// arrive in import1_merge.cpp; this file goes away with them.
#include "import1.h"

void Timport1f::Button5Click() {}
void Timport1f::Button7Click() {}
void Timport1f::Button8Click() {}
void Timport1f::Button15Click() {}
void Timport1f::Button16Click() {}
