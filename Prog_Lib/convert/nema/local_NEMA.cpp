// The NEMA-family header driver.
#include "local_NEMA.h"

// Weak, so that the header dispatcher may own the variable once it defines it.
__attribute__((weak)) int8_t Header_Dump_Level = 0;
