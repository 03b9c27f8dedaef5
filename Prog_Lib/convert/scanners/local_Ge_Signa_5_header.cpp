// The Signa 5.x block readers. Their fields are not decoded yet: each accepts its block.
#include "local_Ge_Signa_5_header.h"

#include "utility_message.h"

int GE_SIGNA_5_Header_Suite(HWND ctx, const unsigned char*, Brin_Image*)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5_Header_Suite()");
  return 1;
}

int GE_SIGNA_5_Header_Exam(HWND ctx, const unsigned char*, Brin_Image*)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5_Header_Exam()");
  return 1;
}

int GE_SIGNA_5_Header_Serie(HWND ctx, const unsigned char*, Brin_Image*)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5_Header_Serie()");
  return 1;
}

int GE_SIGNA_5_Header_Image(HWND ctx, const unsigned char*, Brin_Image*)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5_Header_Image()");
  return 1;
}
