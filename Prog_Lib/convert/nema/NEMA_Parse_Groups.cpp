#include "NEMA_Parse_Groups.h"

void NEMA_Register_Group_Parsers(void) {}
