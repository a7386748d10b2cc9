#include "sys/thread/thread.h"

// Until the timer module is linked in, the timer is stopped. Its own
// definition replaces this one.
__attribute__((weak)) int TIMER_getfrequency() {
    return 0;
}
