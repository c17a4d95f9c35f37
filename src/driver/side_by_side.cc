#include "driver/side_by_side.h"

#include <pthread.h>
#include <sched.h>

void keep_off_this_processor(std::thread::native_handle_type thread) {
  const int here = sched_getcpu();
  if (here < 0 || here >= CPU_SETSIZE) return;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0) return;
  // With this processor alone allowed, the thread stays where it may run.
  if (!CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2) return;
  CPU_CLR(here, &allowed);
  static_cast<void>(pthread_setaffinity_np(thread, sizeof allowed, &allowed));
}
