// The message hook that both programs install into Util_Message_Hook, the log files it writes
// (trace, audit, error log, in the scratch folder unless the name has a folder) and the trace
// header that starts each trace file.
#pragma once
#include <cstdint>
#include <cstdio>

#include "win_types.h"

class Text;

// Routes a formatted message by level: message box, message pane, console, trace file, audit
// file, error log or the thread ring. Returns 1; for a QUESTION 1 for yes and 0 for no.
int Error_Fct(HWND owner, int level, const char* text);

// Opens a log file for appending: the name's folder (Scratch_Dir when it has none) is created
// first, each missing folder private to the user; with Log_Max_Size set, the first of
// name_000 .. name_999 below the size is taken. The file is opened by Util_Log_Open (created
// 0600, never through a link); a file of the scratch folder through the folder's descriptor,
// which is held (Private_Folder_Hold) and not looked up by its path again. NULL when the folder
// cannot be made, or the scratch folder is not the user's private folder (one box per run for
// both), or the file is refused or does not open.
FILE* Error_Fct_Open_File(const char* name);

// Deletes the trace file and writes the header lines (program, computer, system) at trace
// level 11. The text is not used. Only the user's own trace file is deleted, in the scratch
// folder only through its descriptor: anything else in its place is left and shown once in a box
// (Util_Log_Remove), and gets no line.
void Error_Fct_Trace_Header(const char* text);

// THREAD texts wait here for the owner window, which the hook notifies with WM_USER+1.
#define THREAD_RING_SLOTS 128
#define THREAD_RING_SLOT_SIZE 1024
extern char Thread_Message_Ring[THREAD_RING_SLOTS][THREAD_RING_SLOT_SIZE];
extern int16_t Thread_Message_Index;

// The message pane the hook writes to: a pane of the hook's own, never laid out, unless the
// program points it at its own.
extern Text* Error_Fct_Pane;

// Clears the ring, the run-wide flags (error-log header written, folder box shown) and points
// the pane back at the hook's own (tests).
void Error_Fct_Reset(void);
