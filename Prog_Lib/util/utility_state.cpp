/*
 * Defines the shared record and restores its starting values along with those of messages and
 * input.
 */
#include "utility_state.h"

#include <cstdlib>
#include <cstring>

#include "utility_cpu.h"
#include "utility_input.h"
#include "utility_message.h"

Util_State Util_Shared = {{}, {}, {}, {}, {}, {}, 0, 1, {}, 0, nullptr, 0};
bool Util_Avx2_Allowed = true;

void Util_Reset(void)
{
  // Comes before the memset, which would wipe the kept buffer's address and leak it.
  free(Util_Shared.kept_large);
  std::memset(&Util_Shared, 0, sizeof Util_Shared);
  Util_Shared.random_seed = 1;
  Util_Avx2_Allowed = true;
  Util_Message_Reset();
  Stream_Cursor_Ring_Reset();
  Conv_Input_Release_File();
}
