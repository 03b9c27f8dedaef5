// The start-up and shutdown pieces that both browser programs share: the command line, the
// console, the command channel and the trace-level key (the installation folder and the
// libraries' settings: browser_setup.h). Each program's own shell (Halcyra's w_image, Quillon's
// w_script) calls them in its order of start-up.
#pragma once
#include <cstdint>

#include "browser_setup.h"  // the installation folder and the libraries' settings

// What tells one browser program from the other in the shared pieces. Each program defines
// Browser_This_Program in its shell.
struct Browser_Program {
  const char* name;         // program record name, usage text and registry App Paths entry
  const char* version;      // program record version and usage text
  const char* source_name;  // source named by the installation folder's messages
  // Lines those messages name: the registry has no folder, the default folder's copy and the
  // registry folder's copy failed.
  int registry_line, default_copy_line, registry_copy_line;
  // The library banners the trace-level key writes when it starts tracing; NULL ends the list.
  const char* (*banners[5])(const char* version);
};
extern const Browser_Program Browser_This_Program;

// ---- process-wide values --------------------------------------------------------------------
// Descriptor of the command channel; -1 while there is none (0 is a valid descriptor when the
// program was started with its standard input closed).
extern int Browse_Channel;

// ---- command line ---------------------------------------------------------------------------
struct Browser_Options {
  int x, y, width, height;  // client area of the main window; CW_USEDEFAULT for x and y
  const char* folder;       // start folder; NULL until -d gives one
  const char* channel;      // -p file; NULL when none was named
  int8_t trace;             // TRACE_MODE wanted
};

enum Browser_Parse_Result {
  BROWSER_PARSE_OK = 0,
  BROWSER_PARSE_UNKNOWN = 1,  // *bad names the token
};

// The program's identity for the message and trace machinery: the trace file's name, tracing
// off, the program record's name and version.
void Browser_Identity_Set(void);
// Reads the arguments (argv[1] .. argv[argc-1], one token each) into *options, set to the
// defaults first. On an unknown token (or a value-taking option without its values) *bad is that
// token.
Browser_Parse_Result Browser_Parse_Options(int argc, char** argv, Browser_Options* options,
                                           const char** bad);
// "unknown argument (%s)" on standard error and the program's usage on standard output.
void Browser_Usage(const char* token);
// The options of the command line; an unknown argument gets the usage and ends the process with
// exit code 2.
Browser_Options Browser_Read_Command_Line(int argc, char** argv);

// ---- console, channel (the installation folder: browser_setup.h) ---------------------------
// Opens the console for tracing (standard output, unbuffered). 0 when it cannot be had.
int Browser_Console_Open(void);
// Tracing at the command line's level: the console opens when it is not 0.
void Browser_Trace_Start(int8_t level);

// Opens the -p file as the command channel (Browse_Channel): appending, created 0600 when
// missing. The path is often in a folder others may write to: a link or anything but a regular
// file of the user there is refused, so that the file names sent never land where someone else
// chose, and so is a file that group or others may write to, so that nobody else adds lines.
// 1 when open; else 0 and *why the reason.
int Browser_Channel_Open(const char* path, const char** why);
// The exit code of a start that ends for want of its channel, so that the calling program can
// tell it from a normal end (0).
const int BROWSER_EXIT_NO_CHANNEL = 1;
// The exit code of a start that ends because its main window or its installation folder's copy
// cannot be made (the reason told before), so that the calling program does not take it for a
// normal end.
const int BROWSER_EXIT_NO_START = 3;
// Closes the channel and deletes its file (nothing without a channel).
void Browser_Channel_Close(const char* path);

// ---- trace level ----------------------------------------------------------------------------
// key: an ASCII digit; sets the trace level 0 .. 5, opening the console and writing the trace
// header and the library banners on the first level above 0 while tracing is off.
void Trace_Level_Set(char key);
