// Resource limits for the desktop tests compiled for Windows, which has none of this kind:
// setting one fails, so the tests that need a limit are left out by name (CMakeLists.txt).
#pragma once

#include <errno.h>

typedef unsigned long long rlim_t;
struct rlimit {
  rlim_t rlim_cur;
  rlim_t rlim_max;
};
enum { RLIMIT_FSIZE = 1, RLIMIT_AS = 9 };

static inline int getrlimit(int resource, struct rlimit* limit) {
  (void)resource;
  limit->rlim_cur = limit->rlim_max = ~(rlim_t)0;
  return 0;
}
static inline int setrlimit(int resource, const struct rlimit* limit) {
  (void)resource;
  (void)limit;
  errno = ENOSYS;
  return -1;
}
