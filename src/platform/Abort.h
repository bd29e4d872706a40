#pragma once
// The silent abort: ends the operation in progress without a message. The
// application's default handler swallows it; everything on the way unwinds as
// for any other exception.
#include <exception>

class EAbort : public std::exception {
 public:
  const char* what() const noexcept override;
};

// Throws EAbort.
[[noreturn]] void Abort();
