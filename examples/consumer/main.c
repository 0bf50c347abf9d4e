/* Prints the library's message for a result code (default 0). Builds with
 * CMake (CMakeLists.txt here) or with pkg-config:
 *   cc main.c $(pkg-config --cflags --libs talvane-admin) -o talvane-consumer */
#include <stdio.h>
#include <stdlib.h>

#include "talvane_admin.h"

int main(int argc, char** argv) {
  char text[256];
  uint32_t size = sizeof text;
  if (InitializeTalvaneAdmin() != 0) return 1;
  GetTalvaneAdminErrorMessage(argc > 1 ? (int32_t)strtol(argv[1], NULL, 0) : 0, text, &size);
  puts(text);
  return UninitializeTalvaneAdmin() == 0 ? 0 : 1;
}
