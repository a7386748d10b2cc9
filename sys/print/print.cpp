#include "sys/print/print.h"

#include <cstdarg>
#include <cstdio>

void PRINT_printf(int, const char*, ...) {}
