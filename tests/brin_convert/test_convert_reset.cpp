// The library's one reset entry brings each piece of its process-wide state back to its start:
// each row sets one piece away from its start and tells whether it is back there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "NEMA_Private.h"
#include "capture_hook.h"
#include "conv_field_watch.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_postproc.h"
#include "conv_header_read.h"
#include "conv_image_bounds.h"
#include "conv_image_coherence.h"
#include "conv_image_postproc.h"
#include "conv_image_read.h"
#include "conv_input.h"
#include "conv_register.h"
#include "conv_rules.h"
#include "jpeg_internal.h"
#include "local_Bruker.h"
#include "local_Elscint_Esteen.h"
#include "local_TIFF_image.h"
#include "local_Toshiba_VF.h"
#include "local_Varian.h"
#include "reset_rows.h"
#include "local_Picker_IIF.h"

namespace {

// For this stub and those after it only the address matters: a row stores it in a hook slot as
// something other than null, and the reset has to take it out again. Their signatures must match
// the slots they are assigned to.
int Some_Hook(HWND, Brin_Image*) { return 1; }
int Some_Copy_Hook(HWND, Brin_Image*, Brin_Image*) { return 1; }
void Some_Free_Hook(HWND, Brin_Image*) {}
void Some_Rows_Watch(const Field_Row*, size_t, const Field_Block&) {}
char* Some_Read_Hook(HWND, const char*, size_t*) { return nullptr; }
void Some_Buffer_Free(void*) {}
int Some_Siemens_Decoder(HWND, Brin_Image*, const unsigned char*, uint32_t) { return 1; }
void Some_Jpeg_Message(const char*, va_list) {}
int Some_Reader(HWND, Brin_Image*) { return 1; }

// True only if all six switches are on, which is their starting state. The row turns off just one
// of them, so a reset that missed it is noticed.
bool Switches_On()
{
  const PostProc_Switches_Type& s = PostProc_Switches;
  return s.elscint && s.ge_ct_fill && s.ge_mr_fill && s.yokogawa && s.toshiba_fill && s.toshiba_ring;
}

// Has to be a writable array because the splitter takes a plain char pointer. It lives at file
// scope, so a position remembered inside it stays valid after the row's lambda returns. The first
// call takes "a"; without a reset, a call with null would go on to "b".
char Split_Text[] = "a b c";
char List_Name[] = "list.txt";
// A list of one empty entry is enough to make both the pointer and the count differ from their
// start.
Rule_Node* No_Rules[1] = {nullptr};

TEST(ConvertReset, EveryPieceOfStateIsBackAtItsStart)
{
  // The library as the reset leaves it, before the listener registered the readers again.
  Brin_Convert_Reset();
  // A row has a name, a function that moves the state away and one that tells whether it is back.
  // The state is global, so the lambdas capture nothing. Rows covering several variables join them
  // with "and", so a single one left over fails the row.
  const State_Row rows[] = {
      {"Picker IIF series step", [] { IIF_Series_Step = 50; }, [] { return IIF_Series_Step == 1; }},
      {"pre- and post-processing hooks",
       [] {
         Image_PreProc_Hook = Some_Hook;
         Image_PostProc_Hook = Some_Hook;
         Header_PostProc_Hook = Some_Hook;
       },
       [] {
         return Image_PreProc_Hook == nullptr && Image_PostProc_Hook == nullptr &&
                Header_PostProc_Hook == nullptr;
       }},
      {"header copy and free hooks",
       [] {
         Conv_Copy_Header_Hook = Some_Copy_Hook;
         Conv_Free_Header_Hook = Some_Free_Hook;
       },
       [] { return Conv_Copy_Header_Hook == nullptr && Conv_Free_Header_Hook == nullptr; }},
      {"field rows watcher", [] { Field_Rows_Watch = Some_Rows_Watch; },
       [] { return Field_Rows_Watch == nullptr; }},
      {"file read and free hooks",
       [] {
         Conv_Read_File_Hook = Some_Read_Hook;
         Conv_Free_File_Hook = Some_Buffer_Free;
       },
       [] { return Conv_Read_File_Hook == nullptr && Conv_Free_File_Hook == nullptr; }},
      {"Siemens header decoders",
       [] {
         Siemens_SomatomPlus_Read_Header_2_Hook = Some_Siemens_Decoder;
         Siemens_NUMARIS_2_Read_Header_2_Hook = Some_Siemens_Decoder;
       },
       [] {
         return Siemens_SomatomPlus_Read_Header_2_Hook == nullptr &&
                Siemens_NUMARIS_2_Read_Header_2_Hook == nullptr;
       }},
      {"Toshiba VF block list",
       [] {
         // This flag starts at 1, so it is cleared here, while the added block makes the list and
         // its count differ from empty.
         Toshiba_VF.embedded = 0;
         Toshiba_VF_Add_Gap_Block(nullptr, 4, 8);
       },
       [] {
         return Toshiba_VF.blocks == nullptr && Toshiba_VF.count == 0 && Toshiba_VF.embedded == 1;
       }},
      {"post-processing switches", [] { PostProc_Switches.ge_ct_fill = 0; }, [] { return Switches_On(); }},
      {"image size limit", [] { Image_Set_Max_Bytes(1000); },
       [] { return Image_Max_Bytes() == IMAGE_MAX_BYTES; }},
      {"float range span", [] { Float_Range_Span = 255; },
       [] { return Float_Range_Span == FLOAT_RANGE_SPAN_START; }},
      {"dispatcher and post-processing settings",
       [] {
         // The value set must differ from the start or the row would prove nothing: the palette
         // mode starts at 1 and so gets 0, the table sign starts at 1 and gets -1, and the rest
         // start at zero or null.
         Image_Set_Palette_Index_Mode(0);
         Format_Note_Given = 1;
         Esteen_Line_Warnings = 1;
         Table_Position_Sign = -1;
         Header_Dump_Level = 3;
         Conv_List_File_Name = List_Name;
       },
       [] {
         return Image_Palette_Index_Mode() == 1 && Format_Note_Given == 0 &&
                Esteen_Line_Warnings == 0 && Table_Position_Sign == 1 &&
                Header_Dump_Level == 0 && Conv_List_File_Name == nullptr;
       }},
      {"format table and the readers' registration",
       [] {
         // The full registration comes first so that it cannot overwrite the single reader set
         // after it.
         Brin_Convert_Register_All();
         Brin_Format_Register_Header(FORMAT_GE_SIGNA_5, Some_Reader);
       },
       [] {
         // One entry was set by hand and the other by the full registration, and both must be
         // empty again. The entries themselves remain after a reset; only their readers are gone.
         return Brin_Format_Get_Entry(FORMAT_GE_SIGNA_5)->header_reader == nullptr &&
                Brin_Format_Get_Entry(FORMAT_DICOM_FILE)->list_reader == nullptr;
       }},
      {"rule list and record flag",
       [] {
         Rule_List = No_Rules;
         Rule_List_Count = 1;
         Header_Read_Later_Record = 1;
       },
       [] { return Rule_List == nullptr && Rule_List_Count == 0 && Header_Read_Later_Record == 0; }},
      {"rule variables",
       [] {
         // One element stands for each array of rule variables: index 2 for four of them and index
         // 0 for the background.
         Rules_Int[2] = 5;
         Rules_Float[2] = 1.5f;
         // A heap copy, not a literal, so that the reset is able to release it.
         Rules_String[2] = strdup("text");
         strcpy(Rules_User[2], "user");
         Rules_Background[0] = 9;
       },
       [] {
         return Rules_Int[2] == 0 && Rules_Float[2] == 0.0f && Rules_String[2] == nullptr &&
                Rules_User[2][0] == '\0' && Rules_Background[0] == 0;
       }},
      {"Varian factors, origin, location, rank flag and bindings",
       [] {
         // Each of the three vectors is changed in a different component, and the check looks at
         // that same component.
         Varian_Unit_Factor.x = 10.0f;
         Varian_Origin.y = 1.0f;
         Varian_Location.z = 2.0f;
         Varian_Rank3_Flag = 1;
         // Despite its name, this array holds pointers to text, here a heap copy that must be null
         // after the reset.
         user_float[4] = strdup("te");
       },
       [] {
         return Varian_Unit_Factor.x == 0.0f && Varian_Origin.y == 0.0f &&
                Varian_Location.z == 0.0f && Varian_Rank3_Flag == 0 && user_float[4] == nullptr;
       }},
      {"Bruker slice angle and pixel-file size",
       [] {
         Bruker_Slice_Angle = 30.0f;
         Bruker_Pixel_File_Size = 512;
       },
       [] { return Bruker_Slice_Angle == 0.0f && Bruker_Pixel_File_Size == 0; }},
      {"rule split in progress", [] { Rules_Next_Token(Split_Text, " "); },
       [] { return Rules_Next_Token(nullptr, " ") == nullptr; }},
      {"JPEG decoder's message slots",
       [] {
         // All three slots get the same stub, since the check only asks whether they are null.
         jpeg_set_error_fct(Some_Jpeg_Message);
         jpeg_set_warning_fct(Some_Jpeg_Message);
         jpeg_set_trace_fct(Some_Jpeg_Message);
       },
       [] { return Jpeg.error_fct == nullptr && Jpeg.warning_fct == nullptr && Jpeg.trace_fct == nullptr; }},
      {"DSR default palette, built once", [] { TIFF_DSR_Default_Palette(); },
       [] { return !TIFF_DSR_Default_Palette_Built(); }},
  };
  // Takes the reset as a function, so the helper decides when to call it between a row's setting
  // and its check.
  Expect_Reset_Clears(rows, Brin_Convert_Reset);
}

// A library user that never registers the readers finds no format: a DICOM file is refused as
// of no supported type, and a compressed record's pixels are refused, without a crash.
TEST(ConvertReset, WithoutTheReadersEveryReadIsRefused)
{
  // Takes out the readers registered so far, which puts the library in the state of a program that
  // did not register them.
  Brin_Convert_Reset();
  // A DICOM file has a preamble of 128 bytes followed by the letters DICM. That is enough to make
  // it recognisable, so the refusal is due to the missing readers and not to the data.
  std::vector<unsigned char> part10(1024, 0);
  memcpy(part10.data() + 128, "DICM", 4);
  Capture_Start();
  // Format 0 names no format and leaves the library to find one. The second read below names DICOM
  // itself and must fail as well.
  EXPECT_EQ(Brin_Image_Header_Read(nullptr, static_cast<uint32_t>(part10.size()), part10.data(), 0),
            nullptr);
  EXPECT_TRUE(Captured_Holds("Unsupported image type !"));
  Brin_Image** list = Brin_Image_Header_Read(nullptr, static_cast<uint32_t>(part10.size()),
                                             part10.data(), FORMAT_DICOM_FILE);
  EXPECT_EQ(list, nullptr);
  // With no reader, no header read can supply an image, so one is made by hand with just the
  // fields the pixel read needs: a format, a size of 4 x 4, 8 bits and a compression.
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  ASSERT_NE(ima, nullptr);
  ima->format = FORMAT_JPEG;
  ima->x = ima->y = 4;
  ima->g2.compression = 1;
  ima->g2.pix_store = 8;
  // The call must return 0 and report the missing decompression, not call through an empty reader
  // slot.
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, ima), 0);
  EXPECT_TRUE(Captured_Holds("No compression supported for this image type!"));
  Brin_Image_Free_Header(nullptr, ima);
}

// Registers, resets and registers again. If the registration remembered that it had already run
// and the reset did not clear that, the second call would do nothing and the DICOM reader would
// still be null.
TEST(ConvertReset, TheReadersRegisterAgainAfterAReset)
{
  Brin_Convert_Register_All();
  Brin_Convert_Reset();
  Brin_Convert_Register_All();
  EXPECT_NE(Brin_Format_Get_Entry(FORMAT_DICOM_FILE)->list_reader, nullptr);
}

}  // namespace
