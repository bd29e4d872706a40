/*
 * Abort throws EAbort, whose message is always "Operation aborted".
 */
#include "Abort.h"

const char* EAbort::what() const noexcept { return "Operation aborted"; }

void Abort() { throw EAbort(); }
