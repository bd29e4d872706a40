// The download tool window; the command that opens it.
#include "dbmerge2.h"

void Tdbmerge2f::Skarden1Click() {}
