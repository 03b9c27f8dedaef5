#include "utility_string.h"

// The region's mutex is never created in these programs, so there is nothing to wait for or
// release: entering cannot block or report, from any depth.
void Mutex_Access_Start(void) {}
void Mutex_Access_Stop(void) {}
