// The ST support's log lines: a module prefix, the text, in green.
#pragma once

#include <cstdarg>
#include <cstdio>

inline void st_vlog(const char* prefix, const char* fmt, va_list ap) {
  printf("\033[1;32m%s", prefix);
  vprintf(fmt, ap);
  fputs("\033[0m\n", stdout);
}

// A line of the ST's start-up, media and disk service: "TOS: " and the text.
inline void tos_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline void tos_log(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  st_vlog("TOS: ", fmt, ap);
  va_end(ap);
}
