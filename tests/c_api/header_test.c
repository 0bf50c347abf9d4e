/* The public header is plain C: this file includes it, compiled as C, and
 * calls the shipped library through it. */
#include <stdio.h>
#include <string.h>

#include "talvane_admin.h"

static int failures = 0;
static int passes = 0;

static void check(int ok, const char* what) {
  if (ok) {
    ++passes;
  } else {
    ++failures;
    printf("FAILED: %s\n", what);
  }
}

int main(void) {
  char text[64];
  uint32_t size = sizeof text;
  RoleEntryEx entry;

  check(UninitializeTalvaneAdmin() == TALVANE_ADMIN_OK, "uninitialise without initialise");
  check(InitializeTalvaneAdmin() == TALVANE_ADMIN_OK, "initialise");
  GetTalvaneAdminErrorMessage(TALVANE_ADMIN_E_RETRY, text, &size);
  check(strcmp(text, "do retry") == 0 && size == 9, "message of -180");
  check(sizeof entry == 72 && sizeof(RightEntry) == 36 && sizeof(RoleEntry) == 40,
        "entry record sizes");
  check(UninitializeTalvaneAdmin() == TALVANE_ADMIN_OK, "uninitialise");
  printf("%d passed, %d failed\n", passes, failures);
  return failures == 0 ? 0 : 1;
}
