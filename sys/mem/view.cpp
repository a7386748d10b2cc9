// The memory viewer on the library's own display.
#include "sys/mem/mem.h"
#include "sys/memview/memview.h"

void MEM_view() {
    memsizedisplay(&MEMVIEW_display);
}
