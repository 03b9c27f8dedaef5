// Messages the rule files share: every fault of a rule is reported with its line and evaluates
// to nothing, so that one wrong rule never stops the others.
#pragma once
#include "conv_rules.h"
#include "utility_message.h"

// "Syntax error in rule file, line:" with the line.
void Rules_Syntax_Error(HWND ctx, int line);
// "Argument mismatch, line:" with the line.
void Rules_Argument_Mismatch(HWND ctx, int line);
// A word of a condition or expression that names nothing.
void Rules_Unknown_Variable(HWND ctx, int line, const char* word);
// True for a word written as a DICOM tag "(gggg,eeee)".
bool Rules_Is_Tag_Word(const char* word);
// True for a parenthesised expression (a word in brackets that is not a tag).
bool Rules_Is_Expression(const char* word);
