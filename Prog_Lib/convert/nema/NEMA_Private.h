// The parsers of vendor private data: one per private creator text, two for the group layout of
// Siemens SPI files, and the entries the reading driver calls to register them. Each fills the
// image record (the list's first entry unless it says otherwise) from one attribute and marks
// the attributes it takes with DICOM_FLAG_USED.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "NEMA_Tag_Parse.h"
#include "conv_image.h"

// Adds the fifteen creator parsers to the private registry. The driver calls it before each
// header read, after DICOM_Attribute_Parse_Reset.
void NEMA_Register_Private_Parsers(void);
// Adds the two SPI group parsers (1000 and 7F00). The driver calls it only for a data set
// without (7FE0,0010): there the groups 1000 and 7F00 are pixel storage, elsewhere they are not.
void NEMA_Register_SPI_Parsers(void);
// Clears the process-wide state of these parsers: the GE ultrasound slots, volume size and
// counters, the last Elscint data length and the two Siemens header-block hooks (tests).
void NEMA_Private_Reset(void);

// ---- the creator parsers (NEMA_Parse_Fct) --------------------------------------------------------
#define NEMA_PRIVATE_PARSER(name)                                                  \
  Brin_Image** name(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node, \
                    Brin_Image** list)
NEMA_PRIVATE_PARSER(Private_Parse_GEMS_Ultrasound);
NEMA_PRIVATE_PARSER(Private_Parse_Philips_US_Imaging_DD_017);
NEMA_PRIVATE_PARSER(Private_Parse_Philips_US_Imaging_DD_033);
NEMA_PRIVATE_PARSER(Private_Parse_Philips_US_Imaging_DD_036);
NEMA_PRIVATE_PARSER(Private_Parse_SIENET);
NEMA_PRIVATE_PARSER(Private_Parse_SIEMENS_CM_VA0);
NEMA_PRIVATE_PARSER(Private_Parse_TOSHIBA_MEC_CT);
NEMA_PRIVATE_PARSER(Private_Parse_PHILIPS_MR);
NEMA_PRIVATE_PARSER(Private_Parse_PAPYRUS_3);
NEMA_PRIVATE_PARSER(Private_Parse_ISI);
NEMA_PRIVATE_PARSER(Private_Parse_FISCHER);
NEMA_PRIVATE_PARSER(Private_Parse_ELSCINT1);
NEMA_PRIVATE_PARSER(Private_Parse_AMICAS0);
NEMA_PRIVATE_PARSER(Private_Parse_SIEMENS_MED);
NEMA_PRIVATE_PARSER(Private_Parse_TOSHIBA_MEC_1);
NEMA_PRIVATE_PARSER(SIEMENS_Group_1000);
NEMA_PRIVATE_PARSER(SPI_Group_7F00);

// ---- GE ultrasound tree --------------------------------------------------------------------------
// The 3-D ultrasound data of GE files nests sequences whose items name values by id; the parser
// rebuilds that tree per thread so that labels given later (by id) reach the values given before.
constexpr int GEMS_US_NAME_MAX = 257;
constexpr int GEMS_US_LABEL_MAX = 255;

struct GEMS_US_Node {
  uint16_t element;  // low byte of the (7FE1,xx) element that opened the node
  char name[GEMS_US_NAME_MAX + 1];
  int32_t id;
  char label[GEMS_US_LABEL_MAX + 1];
  DICOM_Attribute* attribute;  // the attribute that holds the node's value, or NULL
  int32_t child_count;
  GEMS_US_Node** child_pt;  // child_count nodes, each owned
  GEMS_US_Node* parent;
};

// The first node, depth first from node (node itself first), whose id is id; NULL when none.
GEMS_US_Node* GEMS_US_Find(int32_t id, GEMS_US_Node* node);
// Frees node's children recursively; node itself is the caller's.
void GEMS_US_Free(GEMS_US_Node* node);
// Prints the tree below node at Msg_Level_Retired, four blanks per depth; labels missing on a
// value are looked up by id from root.
void GEMS_US_Dump(HWND ctx, GEMS_US_Node* root, GEMS_US_Node* node, int depth);
// Ends the calling thread's tree after a header read: dumps and frees it.
void GEMS_US_Release(void);

// ---- Siemens header blocks of (7003,1010) ----------------------------------------------------------
// Decoders of the Siemens header block that (7003,1010) carries: they fill the record from the
// block's fields. They are set by the scanner readers that own those layouts; NULL leaves those
// fields unset. length is the number of bytes of block: a decoder reads nothing beyond it.
typedef int (*Siemens_Header_Decode_Fct)(HWND ctx, Brin_Image* ima, const unsigned char* block,
                                         uint32_t length);
extern Siemens_Header_Decode_Fct Siemens_SomatomPlus_Read_Header_2_Hook;
extern Siemens_Header_Decode_Fct Siemens_NUMARIS_2_Read_Header_2_Hook;

// ---- shared by the parsers of this family ---------------------------------------------------------
// Marks the attribute as taken by a parser.
inline void NEMA_Private_Take(DICOM_Attribute* node)
{
  node->flags |= DICOM_FLAG_USED;
}
// The trace line "in <parser>(gggg,eeee)" of a parser called for the attribute.
void NEMA_Private_Trace(HWND ctx, const char* parser, const DICOM_Attribute* node);
// The attribute's values as integers (VR 0: its own) and their count; 0 (values NULL) when it
// has none.
uint32_t NEMA_Private_Ints(HWND ctx, DICOM_Attribute* node, uint16_t VR, const int32_t** values);
uint32_t NEMA_Private_Floats(HWND ctx, DICOM_Attribute* node, uint16_t VR, const float** values);
// The warning lines of a 3-D data set that is kept as secondary captures: the first `lines`
// of the five.
void NEMA_Private_Warn_3D(HWND ctx, int lines);
// The attribute's text values without their padding blanks; trailing empty values are dropped,
// as writers leave them after a last backslash. VR 0: the attribute's own.
std::vector<std::string> NEMA_Private_Texts(HWND ctx, DICOM_Attribute* node, uint16_t VR);
// The first of them, "" when there is none.
std::string NEMA_Private_Text(HWND ctx, DICOM_Attribute* node, uint16_t VR);
// A record text compared without its padding blanks; false for NULL.
bool NEMA_Private_Is(const char* field, const char* text);
// The first integer or float value into *value: 1, or 0 (unchanged) when there is none.
int NEMA_Private_Int(HWND ctx, DICOM_Attribute* node, uint16_t VR, int32_t* value);
int NEMA_Private_Float(HWND ctx, DICOM_Attribute* node, uint16_t VR, float* value);

// ---- nuclear-medicine frame vectors -----------------------------------------------------------------
// A per-frame vector of g4.nm with its length and its name for allocation reports.
#define NEMA_NM_VECTOR(ima, field) \
  &(ima)->g4.nm.field, &(ima)->g4.nm.field##_len, "ima->g4.nm." #field
// Bytes of the input of the header read in progress (the read source); 0 when not known.
uint64_t NEMA_Private_Input_Size(void);
// False, after a warning, when the record's z * t frames cannot be in its input (each frame
// takes one byte at least): per-frame vectors are sized by that product.
bool NEMA_Private_Frames_Fit(HWND ctx, const Brin_Image* ima);
// Resizes a per-frame vector to z * t entries (freed when that is 0) and fills it with value,
// or with 1, 2, 3 ... when value is 0. 1, or 0 after the warning of NEMA_Private_Frames_Fit or
// the realloc report.
int NEMA_Private_Frames(HWND ctx, const Brin_Image* ima, uint16_t** vector, uint32_t* len,
                        const char* var, const char* source, uint16_t value);
