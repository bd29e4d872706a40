// The Import-Export-Merge window; the command that opens it.
#include "dbmerge2.h"

void Tdbmerge2f::ImportXLS1Click() {}
