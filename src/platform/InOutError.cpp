#include "InOutError.h"

EInOutError::EInOutError(int code) : EInOutError(code, "I/O error " + std::to_string(code)) {}

EInOutError::EInOutError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
