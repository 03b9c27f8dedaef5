// The file model of the browser is built into this binary: it is reset before each test too.
#include "browse_file_tree.h"
#include "reset_also.h"

namespace {
const bool model_reset_given = Test_Reset_Also(Browse_File_Reset);
}  // namespace
