/*
 * Clears shared window state, then the last error, so earlier calls leave none behind.
 */
#include "win_private_file.h"
#include "win_system.h"

void Win_System_Reset(void)
{
  Win_Posted_Message_Reset();
  Win_MessageBox_Windowed = nullptr;
  Win_Active_Window = nullptr;
  Private_Folder_Release();
  SetLastError(ERROR_SUCCESS);
}
