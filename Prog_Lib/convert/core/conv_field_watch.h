// A watcher of the reader kit's loop, for the field sweep's benchmarks/field_rows: every table of
// rows read from a block is handed to it before its rows are read, so that the tool can find the
// block in the files read and tell where each row of a reader's table stands in a file.
#pragma once
#include <cstddef>

#include "conv_field_table.h"

// NULL: none (as Brin_Convert_Reset leaves it).
typedef void (*Field_Rows_Watch_Fct)(const Field_Row* rows, size_t count, const Field_Block& block);
extern Field_Rows_Watch_Fct Field_Rows_Watch;
