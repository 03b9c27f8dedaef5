// The program the shared browser pieces name in a fuzz target's messages.
#include "browser_shell.h"

const Browser_Program Browser_This_Program = {"fuzz", "1", "fuzz", 0, 0, 0, {}};
