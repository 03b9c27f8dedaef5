// The nesting rebuild: the element loop of a reader yields a flat list, one node per element of
// the stream (items and delimitations included) in stream order; DICOM_Attribute_Format turns
// it into the attribute tree, in which every sequence owns one list per item. Sequence and item
// ends come from the explicit lengths and from the delimitation elements; DICOM_Nesting does the
// same as a reader reads, element by element. On the way the VR of every node is resolved:
// explicit VRs are checked against the dictionary and the VR of an attribute without any is
// guessed from its value.
#pragma once
#include <cstdint>

#include "NEMA_Tag_Attribute.h"
#include "win_types.h"

// The head of a new tree holding a merged copy of every node of flat (NULL when flat is
// empty). flat keeps its nodes and links (the caller frees it); their flags and VRs may have
// changed.
DICOM_Attribute* DICOM_Attribute_Format(HWND ctx, DICOM_Attribute* flat);

// Where a rebuild stands: the cursor over the levels it has entered, and the stream positions
// where the sequence whose content lies at a depth ends and where its current item ends (-1 when
// not known). Positions are 64-bit: a value position plus a length can pass the 32-bit range.
struct DICOM_Nesting_Levels {
  DICOM_Sequence_Root cursor;
  int64_t End_Of_Sequence[DICOM_MAX_DEPTH];
  int64_t End_Of_Item[DICOM_MAX_DEPTH];
  // The level was opened by pixel data of undefined length: its items are fragments, values of
  // their own, and always keep their node.
  bool fragments[DICOM_MAX_DEPTH];
  bool sort_warned;
  bool empty_items_left_out;  // see DICOM_Nesting
  bool delimiter_left_out;    // the empty item just left out ends with the delimiter that follows
  // The nodes are the rebuild's own copies: the tree takes each one itself instead of a copy of
  // it (a node left out is freed after its step).
  bool values_taken;
};

// The same rebuild for an element loop that hands over each element as it reads it: the element
// before it is nested as soon as its successor (which the rebuild looks ahead to) is known, so
// that no flat list of the whole stream is held. An item of a sequence that holds nothing (of
// length 0, or of undefined length and followed at once by its delimiter) gets its slot, left
// NULL, but no node, nor does its delimiter: the read removes item nodes from the record
// anyway, and a file of millions of empty items then costs a slot each instead of a node. Items
// of encapsulated pixel data and items outside a sequence always keep their nodes.
class DICOM_Nesting {
 public:
  explicit DICOM_Nesting(HWND ctx);
  ~DICOM_Nesting();  // frees what Finish has not handed over
  DICOM_Nesting(const DICOM_Nesting&) = delete;
  DICOM_Nesting& operator=(const DICOM_Nesting&) = delete;
  // A copy of node joins the stream; node is left as it is. 0 when the copy cannot be made.
  int Add(const DICOM_Attribute* node);
  // The same without copying node's value and description: the nesting takes them over. node
  // still points at them, so that its reader may read them until the next Add or Finish, but no
  // longer owns them: Forget_Handed then clears them from it.
  int Add_Handing_Over(DICOM_Attribute* node);
  void Forget_Handed(DICOM_Attribute* node);
  // Nests the last element and hands the tree over (NULL when nothing was added).
  DICOM_Attribute* Finish();

 private:
  HWND ctx_;
  DICOM_Nesting_Levels levels_;
  DICOM_Attribute* tree_ = nullptr;
  DICOM_Attribute* waiting_ = nullptr;  // the last element added, not nested yet
  // What Add_Handing_Over took from the node it was given (NULL: nothing).
  const void* handed_data_ = nullptr;
  const char* handed_description_ = nullptr;
  int Join(DICOM_Attribute* copy);
  // The copies are made as an element loop's flat list made them: at the top level, through the
  // cursor of a stream that never enters a sequence.
  DICOM_Sequence_Root top_;
};

// Resolves the VR of one node (VR_read, VR_dict and flags may change). 0 when an explicit VR
// contradicts the dictionary or when binary data allow no guess, else 1.
int DICOM_Attribute_VR_Guess(HWND ctx, DICOM_Attribute* node);
// 1 when node has no dictionary entry or VR is one of the entry's alternatives, else 0 after a
// note (to Main_Hwnd).
int DICOM_Attribute_VR_Check(DICOM_Attribute* node, uint16_t VR);
