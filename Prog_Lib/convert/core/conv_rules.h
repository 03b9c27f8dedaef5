// Conversion rules: a site's corrections of image records, written as conditions on named values
// with actions to run when they hold. The values are named by upper-case words (PATIENT_ID,
// PIXEL_SPACING_H ...) or literals, which Rules_Locate turns into typed pointers. The same words
// let the Varian reader bind its parameters (INT_n, FLOAT_n, STRING_n).
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Type codes of a located value: what the pointer Rules_Locate returns points to.
enum Rule_Type : int {
  RULE_BOOL = 1,        // result of a sub-condition (conditions only)
  RULE_TEXT = 2,        // char* (the text may be NULL)
  RULE_INT8 = 3,
  RULE_UINT8 = 4,
  RULE_INT16 = 5,
  RULE_UINT16 = 6,
  RULE_INT32 = 7,
  RULE_UINT32 = 8,
  RULE_FLOAT = 9,
  RULE_NAME = 10,       // Brin_Name
  RULE_DATE = 11,       // Brin_Date
  RULE_TIME = 12,       // Brin_Time
  RULE_FORMAT = 15,     // uint16_t format number
  RULE_SCAN_TYPE = 16,  // uint16_t image-type bits
  RULE_MODALITY = 17,   // uint16_t packed two-letter modality
  RULE_DICOM = 18,      // DICOM_Attribute of the record's list
  RULE_HEX = 19,        // uint32_t shown in hexadecimal
};

// ---- process-wide values the rules and the Varian reader share ----------------------------
#define RULES_NB_VARIABLES 10
#define RULES_USER_SIZE 256   // bytes of each USER_n buffer
#define RULES_PATH_SIZE 259   // bytes of each PATH_n buffer
#define RULES_TEXT_SLOT_SIZE 256
#define RULES_RING_SIZE 256

// USER_n and PATH_n point to buffers of their own; the rules write inside them, bounded.
extern char* Rules_User[RULES_NB_VARIABLES];
extern char* Rules_Path[RULES_NB_VARIABLES];
extern int32_t Rules_Int[RULES_NB_VARIABLES];
extern float Rules_Float[RULES_NB_VARIABLES];
// STRING_n: malloc texts, NULL when not set; whoever replaces one frees the former text.
extern char* Rules_String[RULES_NB_VARIABLES];
// Background colour of the DSR colour maps.
extern uint8_t Rules_Background[3];

// 0 from the start of a header read until the first record of the file has been post-processed,
// then 1 (the header dispatcher sets it): while it is 1 the message actions stay silent and an
// error action does not reject, so that a file's rules speak once, not once per record.
extern uint8_t Header_Read_Later_Record;

// ---- the rule list ---------------------------------------------------------------------------

// One side of a condition is a word or a sub-condition; a condition without an operator tests
// its left value alone.
struct Rule_Condition {
  int32_t line;  // rule-file line for the messages
  char* left;
  char* op;
  char* right;
  Rule_Condition* left_sub;
  Rule_Condition* right_sub;
};

enum Rule_Action_Kind : uint8_t {
  RULE_SWAP = 1,
  RULE_CLEAR = 2,
  RULE_ASSIGN = 3,
  RULE_AUDIT = 4,
  RULE_NOTE = 5,
  RULE_WARNING = 6,
  RULE_ERROR = 7,  // rejects the file
};

struct Rule_Action {
  int32_t line;
  int32_t level;  // run order within the node: children and actions of level 0 first
  uint8_t kind;   // Rule_Action_Kind
  int32_t nb_args;
  char** args;
};

struct Rule_Node {
  Rule_Condition* condition;
  uint16_t nb_levels;
  int32_t level;  // level of this node within its parent
  uint16_t nb_children;
  Rule_Node** children;
  uint16_t nb_actions;
  Rule_Action** actions;
};

// The rules applied to every record; empty unless a caller supplies a list.
extern Rule_Node** Rule_List;
extern int32_t Rule_List_Count;

// ---- variables --------------------------------------------------------------------------------

// The typed value a word names: a variable of the record or of the process, or a literal. The
// type is written only on success; NULL when the word is neither. A NULL word releases the text
// ring. Computed values live in rings of RULES_RING_SIZE slots, good until reused.
void* Rules_Locate(HWND ctx, const char* word, Brin_Image* ima, int* type);

// How the engine may change the text (char*) behind a located RULE_TEXT pointer: -1 not at all
// (ring slots: copies and literals), 0 a malloc text it may free and replace, or the size of the
// fixed buffer the text must be written into.
int Rules_Text_Capacity(const void* pointer);

// Frees the rings and the process-wide texts, zeroes every variable, forgets the rule list, the
// split in progress and the value texts (tests).
void Rules_Reset(void);
// The parts of it kept beside their readers: the split in progress and the value-text ring.
void Rules_Read_Reset(void);
void Rules_Condition_Reset(void);

// ---- conditions and values -------------------------------------------------------------------

// 0 false, non-zero true.
int Rules_Condition(HWND ctx, Rule_Condition* condition, Brin_Image* ima);
float Rules_Value_To_Number(HWND ctx, int type, void* pointer, int line);
// Text in a ring slot (for a text, the text itself), NULL for types without a text. dicom_form
// selects the DICOM form of names, dates and times over the display form.
char* Rules_Value_To_Text(HWND ctx, int type, void* pointer, int dicom_form);
// A word or a parenthesised expression as a number; *type (may be NULL) gets the largest type
// code met.
float Rules_Word_To_Number(HWND ctx, const char* word, Brin_Image* ima, int line, int* type);
// A word or an expression as display text, NULL when it names nothing.
char* Rules_Word_To_Text(HWND ctx, const char* word, Brin_Image* ima, int line);
// Evaluates right to left without precedence: a - b - c is a - (b - c).
float Rules_Expression(HWND ctx, int count, char** words, Brin_Image* ima, int line, int* type);

// The value text of an attribute (values joined by "\", blanks trimmed) into a ring slot; NULL
// when it has none.
char* Rules_Attribute_Text(HWND ctx, DICOM_Attribute* tag);

// ---- actions and application --------------------------------------------------------------

// 1, or -1 for an error action that rejects the file.
int Rules_Action(HWND ctx, Rule_Action* action, Brin_Image* ima);
// 0 when the condition fails, else 1 + the results of the children that ran; -1 on a stop.
int Rules_Apply_Node(HWND ctx, Rule_Node* node, Brin_Image* ima);
// Number of rule nodes whose condition held (children included), or -1 after an error action.
int Rules_Apply(HWND ctx, Brin_Image* ima);

// ---- words of a text --------------------------------------------------------------------------

// Cuts text (left unchanged) at blanks and tabs outside quotes and parentheses into a new array
// of new words; the count, 0 (and *words NULL) when none or when an allocation fails.
int Rules_Split_Args(HWND ctx, const char* text, char*** words);
void Rules_Free_Args(int count, char** words);
// strtok-like over one process-wide position: text starts a split, NULL goes on.
char* Rules_Next_Token(char* text, const char* delimiters);
