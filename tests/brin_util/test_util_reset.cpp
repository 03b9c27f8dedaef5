// The library's reset entry brings every piece of its process-wide state back to its start:
// each row sets one piece away from its start and tells whether it is back there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "message_box_capture.h"
#include "reset_rows.h"
#include "temp_dir.h"
#include "utility_byte_order.h"
#include "utility_cpu.h"
#include "utility_input.h"
#include "utility_memory.h"
#include "utility_message.h"
#include "utility_state.h"
#include "utility_string.h"

namespace {

// The message hook row needs nothing from this but an address that is not null.
int Some_Hook(HWND, int, const char*) { return 1; }

// Works on raw bytes, so it serves integers, floats and whole structures alike, padding included;
// a size of 0 gives true.
bool Zero(const void* bytes, size_t size)
{
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i)
    if (p[i] != 0)
      return false;
  return true;
}

// An array rather than a literal, because Util_Next_Token takes a char*. Its static storage keeps
// the text alive for as long as a tokenizer slot may still refer to it after the row's lambda has
// returned.
char Token_Text[] = "a b c";

// Whether opening the folder as a log file raises the refusal box: only the first refusal of a
// path in a run does.
bool Refusal_Shown(const std::string& folder)
{
  // A box left from an earlier call would otherwise count as one raised by this opening.
  Boxes.clear();
  EXPECT_EQ(nullptr, Util_Log_Open(folder.c_str()));
  return !Boxes.empty();
}

TEST(UtilReset, EveryPieceOfStateIsBackAtItsStart)
{
  // Copied before any row runs, because one row overwrites Scratch_Dir. The same text serves to
  // check Audit_Dir, which has to return to the same folder.
  const std::string start_scratch = Scratch_Dir;
  Message_Box_Capture capture;
  // Declared before the rows because the last row's lambdas hold it by reference.
  Temp_Dir folder;
  const State_Row rows[] = {
      {"byte-order writers' buffers",
       [] {
         // Each value is nonzero: a zero would leave its buffer looking just as it does after a
         // reset, and the row could not tell the two apart.
         Util_Put_Short(0, 0x1111);
         Util_Put_UShort(0, 0x2222);
         Util_Put_Long(0, 0x33333333);
         Util_Put_Float(0, 1.5f);
         Util_Put_Double(0, 2.5);
       },
       [] {
         return Zero(Util_Shared.put_short, 2) && Zero(Util_Shared.put_ushort, 2) &&
                Zero(Util_Shared.put_long, 4) && Zero(Util_Shared.put_float, 4) &&
                Zero(Util_Shared.put_double, 8);
       }},
      {"tokenizer slots", [] { Util_Next_Token(Token_Text, " "); },
       [] {
         return Zero(Util_Shared.token_slots, sizeof Util_Shared.token_slots) &&
                Util_Shared.token_next_slot == 0;
       }},
      {"random seed", [] { Util_Random(); }, [] { return Util_Shared.random_seed == 1; }},
      {"heap watch", [] { Util_Heap_Large_Pages(); }, [] { return Util_Shared.heap_seen_end == 0; }},
      {"kept large buffer", [] { Util_Free_Large(malloc(1 << 20)); },
       [] { return Util_Shared.kept_large == nullptr && Util_Shared.kept_large_bytes == 0; }},
      {"banner", [] { Util_Version(nullptr); }, [] { return Util_Shared.banner[0] == '\0'; }},
      {"AVX2 forms allowed", [] { Util_Avx2_Allowed = false; }, [] { return Util_Avx2_Allowed; }},
      {"read-position ring", [] { Stream_Cursor_Take(77); },
       [] { return Zero(&Stream_Cursor_Ring, sizeof Stream_Cursor_Ring); }},
      {"message hook", [] { Util_Message_Hook = Some_Hook; }, [] { return Util_Message_Hook == nullptr; }},
      {"trace and audit modes",
       [] {
         TRACE_MODE = 5;
         AUDIT_MODE = 1;
       },
       [] { return TRACE_MODE == 0 && AUDIT_MODE == 0; }},
      {"log file names",
       [] {
         snprintf(Trace_File_Name, sizeof Trace_File_Name, "x.dat");
         snprintf(Audit_File_Name, sizeof Audit_File_Name, "y.dat");
         snprintf(Error_Log_Name, sizeof Error_Log_Name, "z.err");
         Log_Max_Size = 99;
       },
       [] {
         // The std::string wrapper makes these compare text; a char array set against a literal
         // with == would compare addresses.
         return std::string(Trace_File_Name) == "trace.dat" && std::string(Audit_File_Name) == "audit.dat" &&
                std::string(Error_Log_Name) == "Brindlecor.err" && Log_Max_Size == 0;
       }},
      {"scratch and audit folders",
       [] {
         snprintf(Scratch_Dir, sizeof Scratch_Dir, "/elsewhere/");
         snprintf(Audit_Dir, sizeof Audit_Dir, "/elsewhere/");
       },
       [=] { return Scratch_Dir == start_scratch && Audit_Dir == start_scratch; }},
      {"main window and program record",
       [] {
         // Any value other than null will do, as the check only compares the handle with null.
         Main_Hwnd = reinterpret_cast<HWND>(0x10);
         Prog_Info = {"Halcyra", "5.0", "id", "date"};
       },
       [] {
         return Main_Hwnd == nullptr && std::string(Prog_Info.name) == "No Name" &&
                std::string(Prog_Info.version) == "Demo" && Prog_Info.Prog_ID[0] == '\0' &&
                Prog_Info.Prog_Date[0] == '\0';
       }},
      {"message levels",
       [] {
         // 7 differs from both start values, 2 and 0, so a level that the reset missed would show.
         Msg_Level_Error = 7;
         Msg_Level_Warning = 7;
         Msg_Level_Retired = 7;
       },
       [] { return Msg_Level_Error == 2 && Msg_Level_Warning == 0 && Msg_Level_Retired == 0; }},
      // Asking is itself a refusal: once asked, the folder is one already refused until the reset.
      {"log files already refused", [&] { Util_Log_Open(folder.path().c_str()); },
       [&] { return Refusal_Shown(folder.path()); }},
  };
  // In the refusal row, the set step has the folder refused once, so asking again raises no box
  // and gives false. After Util_Reset the next refusal is the first again, a box appears and the
  // check gives true.
  Expect_Reset_Clears(rows, Util_Reset);
}

}  // namespace
