// Registers the readers of the second scanner family, one call per reader.
#include "scanners_II_register.h"

#include "local_Interfile.h"

void Scanners_II_Register(void)
{
  Interfile_Register();
}
