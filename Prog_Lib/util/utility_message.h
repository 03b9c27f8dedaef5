// The one reporting call of every library and program, its levels, style bytes, the
// process-wide trace and audit settings, and the fixed message pairs for allocation and file
// failures.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "win_types.h"

// Message levels (the second argument of Util_Message).
enum Message_Level : int8_t {
  MSG_NONE = 0,
  MSG_ERROR = 1,
  MSG_WARNING = 2,
  MSG_QUESTION = 3,
  MSG_REPORT = 4,
  MSG_AUDIT = 5,
  MSG_THREAD = 6,
  MSG_ERRLOG = 7,
  MSG_OVER = 8,
  MSG_TRACE = 11,  // 11 to 19: trace at depth level-11
  MSG_TRACE_1 = 12,
  MSG_TRACE_2 = 13,
  MSG_TRACE_3 = 14,
  MSG_TRACE_4 = 15,
  MSG_TRACE_5 = 16,
  MSG_TRACE_6 = 17,
  MSG_TRACE_7 = 18,
  MSG_TRACE_8 = 19,
};
// Boxed levels: the third argument is the box caption, the format comes fourth.
#define MSG_BOX_INFORMATION 0x81
#define MSG_BOX_EXCLAMATION 0x82
#define MSG_BOX_ERROR 0x83

// Style bytes carried inside message texts.
#define STYLE_BLUE "\x01"
#define STYLE_BLACK "\x02"
#define STYLE_COLOUR3 "\x03"
#define STYLE_RED "\x04"
#define STYLE_YELLOW "\x05"
#define STYLE_GREEN "\x06"
#define STYLE_EMPH_ON "\xF1"
#define STYLE_EMPH_OFF "\xF0"

// Heads of the libraries' error and warning texts: the word emphasised in its colour, the text
// after it in black; the _HEAD forms are indented by four blanks.
#define MSG_ERROR_STYLED STYLE_EMPH_ON STYLE_RED "ERROR:" STYLE_BLACK " "
#define MSG_WARNING_STYLED STYLE_EMPH_ON STYLE_YELLOW "WARNING:" STYLE_BLACK " "
#define MSG_ERROR_HEAD "    " MSG_ERROR_STYLED
#define MSG_WARNING_HEAD "    " MSG_WARNING_STYLED

// Size of the formatting buffer: longer texts are cut at MESSAGE_TEXT_SIZE - 1 characters.
#define MESSAGE_TEXT_SIZE 10240

typedef int (*Util_Message_Hook_Fct)(HWND owner, int level, const char* text);

extern Util_Message_Hook_Fct Util_Message_Hook;
extern int8_t TRACE_MODE;
extern uint8_t AUDIT_MODE;
// Folders end in "/". Scratch_Dir and Audit_Dir start as the scratch folder: $BRINDLECOR_SCRATCH,
// else ${TMPDIR:-/tmp}/brindlecor-<uid>/, each missing folder created with mode 0700. It must be
// a folder of the user's own, not a link, and writable by nobody else: a named folder that is not
// gives way to the default, and a default one that is not to a new private folder beside it,
// each with a warning. The folder chosen is checked on its descriptor and held open
// (Private_Folder_Hold): the log files and temporary files in it are reached through that
// descriptor, never again through the path, so that a folder swapped for a link after its
// check leads no file elsewhere.
extern char Scratch_Dir[MAX_PATH];
extern char Trace_File_Name[MAX_PATH];
extern char Audit_Dir[MAX_PATH];
extern char Audit_File_Name[MAX_PATH];
extern char Error_Log_Name[MAX_PATH];
extern int32_t Log_Max_Size;
extern HWND Main_Hwnd;

// The program record that the message hook, the trace header and the conversion rules print.
struct Prog_Info_Record {
  const char* name;       // "No Name": also the caption of question boxes
  const char* version;    // "Demo"
  const char* Prog_ID;    // ""
  const char* Prog_Date;  // ""
};
extern Prog_Info_Record Prog_Info;

// Levels of the image-reading libraries' messages.
extern int32_t Msg_Level_Error;
extern int32_t Msg_Level_Warning;
extern int32_t Msg_Level_Retired;

// Reports through the installed hook, or shows and logs by itself while none is installed.
// Returns 1, the answer of a QUESTION (1 yes, 0 no), or what the hook returns.
int Util_Message(HWND owner, int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
int Util_Message_V(HWND owner, int level, const char* format, va_list args);

// The number of messages formed (a message that no level lets out is not counted) since the
// start or Util_Message_Reset. A caller that would run a step twice compares it around the
// first run: a step that said nothing says nothing again.
uint64_t Util_Messages_Formed(void);

// Whether Util_Message formats a text at level (0 never; a trace level only while TRACE_MODE
// lets it pass). A caller that builds texts of its own for a message (prefixes, dump lines)
// asks first, so that a text no level lets out costs nothing.
inline bool Util_Message_Wanted(int level)
{
  // Message_Level is an 8-bit value: a level variable holding more keeps its low byte.
  int code = level & 0xFF;
  if (code == 0)
    return false;
  return (code & 0x80) != 0 || code < MSG_TRACE || TRACE_MODE >= code - 10;
}

// The indent of a trace line: four blanks per depth above level 11, "" for other levels.
const char* Util_Trace_Indent(int level);

// The C library's text for an error number (0: the current errno).
const char* Util_Errno_Text(int error_number);

// Keeps only the printable bytes 0x20 to 0x7E, TAB and LF of text (in place); returns text.
char* Util_Message_Clean(char* text);
// The same into out (size bytes, at least 1), cut to fit; returns out.
char* Util_Message_Clean_Copy(char* out, size_t size, const char* text);

// Joins folder and name into out (size bytes); 0 (and out empty) when the result would not fit.
int Util_Join_Path(char* out, size_t size, const char* folder, const char* name);

// Opens a log file for appending as a private file of the user (File_Open_Private_Append:
// created 0600, never through a link). A file refused for what stands at its path is shown once
// per run and path in a box, caption "Error writing to Scratch dir"; a failing open is silent.
// NULL when the file is not open.
FILE* Util_Log_Open(const char* path);
// Deletes a log file so that it starts afresh, only when it is the user's own regular file
// (File_Remove_Private); anything else there is left and shown once as Util_Log_Open shows
// it. 1 when nothing stands at path afterwards.
int Util_Log_Remove(const char* path);

// Resets the library's process-wide message state to its initial values (tests); the scratch
// folder is taken from the environment again.
void Util_Message_Reset(void);

// ---- the fixed message pairs ----------------------------------------------------------------
// Allocation failure: "line %-4d of %s", then "memory error in <kind> (var=%s, dim=%dx%d)".
void Util_Alloc_Error(HWND owner, int line, const char* source, const char* kind, const char* var,
                      size_t count, size_t size);
void Util_Strdup_Error(HWND owner, int line, const char* source, const char* var);
void Util_New_Error(HWND owner, int line, const char* source);

#define BRIN_MALLOC_ERROR(owner, var, count, size) \
  Util_Alloc_Error((owner), __LINE__, __FILE__, "malloc", (var), (count), (size))
#define BRIN_CALLOC_ERROR(owner, var, count, size) \
  Util_Alloc_Error((owner), __LINE__, __FILE__, "calloc", (var), (count), (size))
#define BRIN_REALLOC_ERROR(owner, var, count, size) \
  Util_Alloc_Error((owner), __LINE__, __FILE__, "realloc", (var), (count), (size))
#define BRIN_STRDUP_ERROR(owner, var) Util_Strdup_Error((owner), __LINE__, __FILE__, (var))
#define BRIN_NEW_ERROR(owner) Util_New_Error((owner), __LINE__, __FILE__)

// File failure: a trace "file:%s line:%d" at level 11, then the given text at the given level.
void Util_File_Error(HWND owner, int line, const char* source, int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 5, 6)))
#endif
    ;
#define BRIN_FILE_ERROR(owner, level, ...) \
  Util_File_Error((owner), __LINE__, __FILE__, (level), __VA_ARGS__)

// Base name of a source path as the messages print it.
const char* Util_Source_Name(const char* source);
