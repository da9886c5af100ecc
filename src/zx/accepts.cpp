// Which file names image mounting converts to TR-DOS images.
#include <cstring>
#include <strings.h>

#include "zx/x2trd.h"

bool x2trd_accepts(const char* name) {
  size_t n = strlen(name);
  if (n <= 4) return false;
  const char* ext = name + n - 4;
  return !strcasecmp(ext, ".scl") || !strcasecmp(ext, ".fdi") || !strcasecmp(ext, ".udi");
}
