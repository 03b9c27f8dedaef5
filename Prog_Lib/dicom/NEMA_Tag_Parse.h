// The registries of image-record parsers (per standard group, per private creator text, per
// group of the SPI layout) and the walk that hands each top-level attribute to its parser. The
// attribute library does not know the image record: the reading driver registers the parsers
// before each header read and resets the registries after it.
#pragma once
#include <cstdint>

#include "NEMA_Tag_Attribute.h"

struct Brin_Image;

// A parser: returns the image-record list for the next parser (the same or a replacement), or
// NULL on a fatal error, which stops the walk.
typedef Brin_Image** (*NEMA_Parse_Fct)(HWND ctx, DICOM_Sequence_Root* root,
                                       DICOM_Attribute* node, Brin_Image** list);

// Longest creator text a private registration keeps (longer texts are cut).
constexpr int DICOM_CREATOR_MAX = 67;

struct NEMA_Parse_Group_Entry {
  uint16_t group;
  NEMA_Parse_Fct parser;
};

struct NEMA_Parse_Private_Entry {
  char creator[DICOM_CREATOR_MAX + 1];
  NEMA_Parse_Fct parser;
};

// Registration keeps the order; lookups take the first match. 1, or 0 when the array cannot grow.
int DICOM_Attribute_Parse_Add_Group(uint16_t group, NEMA_Parse_Fct parser);
int DICOM_Attribute_Parse_Add_SPI(uint16_t group, NEMA_Parse_Fct parser);
int DICOM_Attribute_Parse_Add_Private(const char* creator, NEMA_Parse_Fct parser);
// Empties the three registries.
void DICOM_Attribute_Parse_Reset(void);

// Walks the top-level list once. Returns the list after the last parser, `list` when the
// attribute list is empty, or NULL when a parser returned NULL.
Brin_Image** DICOM_Attribute_Parse(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                   Brin_Image** list);
// The two steps of the walk: one attribute, and one attribute of an odd group. Each returns what
// the chosen parser returned, or `list` when no parser applies.
Brin_Image** DICOM_Attribute_Parse_Tag(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                       DICOM_Attribute* node, Brin_Image** list);
Brin_Image** DICOM_Attribute_Parse_Private(HWND ctx, DICOM_Sequence_Root* root,
                                           DICOM_Attribute* first, DICOM_Attribute* node,
                                           Brin_Image** list);
