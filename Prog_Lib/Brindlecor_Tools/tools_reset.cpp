/*
 * Chains the four resets that together restore the toolkit's starting state.
 */
#include "tools_reset.h"

#include "icon.h"
#include "my_error_fct.h"

void Brin_Tools_Reset(void)
{
  Icon_Cache_Reset();
  Error_Fct_Reset();
  Tools_Input_Reset();
  Tools_Font_Reset();
}
