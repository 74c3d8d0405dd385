// GLib, GTK and WebKit call us from C: an exception unwinding into them ends the program
// (std::terminate), every window with it. Each callback's body runs inside `guarded`,
// which reports such a fault in one line on standard error and lets the loop go on.
#pragma once
#include <cstdio>
#include <exception>

namespace shell::gtk {

// Reports the exception being handled, as a fault of the callback `where`.
inline void report_fault(const char* where) noexcept {
  try {
    throw;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "shell: %s failed: %s\n", where, failure.what());
  } catch (...) {
    std::fprintf(stderr, "shell: %s failed\n", where);
  }
}

// Runs the callback body `body` of `where`; a thrown exception is reported and dropped.
template <class Body>
void guarded(const char* where, Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    report_fault(where);
  }
}

// The same for a callback that answers: `fallback` (its "not handled") after a fault.
template <class Answer, class Body>
Answer guarded(const char* where, Answer fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    report_fault(where);
    return fallback;
  }
}

}  // namespace shell::gtk
