// The ST support's log lines: a module prefix, the text, in green.
#pragma once

#include <cstdarg>
#include <cstdio>

inline void st_vlog(const char* prefix, const char* fmt, va_list ap) {
  printf("\033[1;32m%s", prefix);
  vprintf(fmt, ap);
  fputs("\033[0m\n", stdout);
}
