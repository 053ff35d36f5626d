// Counting what the software runtime was asked, from its call log (Linux
// build only; the tests that use it say so).
#ifndef TESSEL_TESTS_CALL_LOG_H
#define TESSEL_TESTS_CALL_LOG_H

#include <string>

#include "d3d8_controls.h"

namespace call_log {

// Starts an empty log.
inline void Log() {
  d3d8ctl::EnableCallLog(true);
  d3d8ctl::ClearCallLog();
}

inline size_t Count(const char* method) { return d3d8ctl::CountCalls(method); }

// The calls of one method whose arguments read `args`.
inline size_t Count(const char* method, const std::string& args) {
  size_t n = 0;
  for (const d3d8ctl::Call& call : d3d8ctl::CallLog()) n += call.method == method && call.args == args;
  return n;
}

// Calls whose arguments begin with `prefix` (pointers print differently
// every run).
inline size_t CountPrefix(const char* method, const std::string& prefix) {
  size_t n = 0;
  for (const d3d8ctl::Call& call : d3d8ctl::CallLog())
    n += call.method == method && call.args.compare(0, prefix.size(), prefix) == 0;
  return n;
}

}  // namespace call_log

#endif
