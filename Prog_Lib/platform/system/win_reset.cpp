#include "win_system.h"

void Win_System_Reset(void)
{
  Win_Posted_Message_Reset();
  Win_MessageBox_Windowed = nullptr;
  Win_Active_Window = nullptr;
  SetLastError(ERROR_SUCCESS);
}
