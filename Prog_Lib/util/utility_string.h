// Texts and paths worked on in place: splitting a path, trimming, stripping quotes and brackets,
// changing case outside quotes; the tokenizer, the random generator, the library banner and
// the protected region.
#pragma once
#include <cstddef>
#include <cstdint>

#include "win_types.h"

// Size of each output buffer of Util_Split_Path: a whole path of this platform.
#define UTIL_PATH_SIZE MAX_PATH
// Tokenizer slots: one per thread that splits a text, the oldest taken over beyond this count.
#define UTIL_TOKEN_SLOTS 128
#define UTIL_BANNER_SIZE 128

// Splits path into folder (ending in "/", every "\" made "/"), name and extension (with its
// dot). Both "\" and "/" separate. A trailing ";1" is dropped. The first ":/" whose colon is the
// 7th character or later marks a member inside a container file and does not separate. An
// "extension" of more than 5 characters or with a digit after the dot stays part of the name.
// Each output may be NULL and otherwise holds UTIL_PATH_SIZE bytes; longer parts are cut.
void Util_Split_Path(const char* path, char* folder, char* name, char* extension);

// Removes leading and trailing blanks and tabs in place; NULL stays NULL.
char* Util_Trim(char* text);
// Removes one enclosing pair of double quotes in place (texts under 1,024 characters).
char* Util_Strip_Quotes(char* text);
// Removes surrounding white space and one enclosing "(" ")" or "<" ">" in place (texts under
// 4,096 characters; the two need not match).
char* Util_Strip_Brackets(char* text);
// Change the case of every character outside double quotes; NULL stays NULL.
char* Util_Lower_Case(char* text);
char* Util_Upper_Case(char* text);

// Value of a hexadecimal digit (either case), or -1 for any other character.
int Util_Hex_Digit(char c);

// Splits text in place at any of the delimiters, outside double quotes and [brackets]. A text
// restarts the calling thread's split, NULL continues it; NULL when no token is left. The text
// must stay alive and unchanged until the last token is taken.
char* Util_Next_Token(char* text, const char* delimiters);

// Park-Miller minimal standard generator: 0 to 32767, the same sequence in every run.
int Util_Random(void);

// The library's banner, or NULL when a requested version is given and is not this one.
const char* Util_Version(const char* requested);
// The banner of any library, "<library> (Static) <version> (rev-<revision>)", built into the
// caller's buffer; NULL (buffer untouched) when requested is given and differs from version.
const char* Util_Banner(char* buffer, size_t size, const char* library, const char* version,
                        const char* revision, const char* requested);

// Enter and leave the region that guards the shared caches. No mutex is ever created for it in
// these programs, so both do nothing, also when entered again from inside.
void Mutex_Access_Start(void);
void Mutex_Access_Stop(void);

// Brings the byte-order writers' buffers, the tokenizer slots, the random seed and the banner
// back to their state at start, and the message state and the read-position ring with them
// (tests).
void Util_Reset(void);
