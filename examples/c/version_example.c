/* Asks a task server for its RPC server version.
 *   version_example HOST */
#include <stdio.h>

#include "talvane_admin.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: version_example HOST\n", stderr);
    return 2;
  }
  int32_t version = 0;
  char text[256];
  uint32_t size = sizeof text;
  InitializeTalvaneAdmin();
  int32_t code = GetRemoteTskServerRPCServerVersion(argv[1], 0, &version);
  GetTalvaneAdminErrorMessage(code, text, &size);
  printf("%d: %s version %d\n", code, text, version); /* 0: No error. version 2 */
  UninitializeTalvaneAdmin();
  return code == 0 ? 0 : 1;
}
