// The shape of the tests of the reset entries: one row per piece of process-wide state, which
// sets the piece away from its start and tells whether it is at its start.
//
//   const State_Row rows[] = {{"keep-private switch", [] { DICOM_Keep_Private = 1; },
//                              [] { return DICOM_Keep_Private == 0; }}};
//   Expect_Reset_Clears(rows, DICOM_Reset);
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <iterator>

struct State_Row {
  const char* piece;
  std::function<void()> change;
  std::function<bool()> at_start;
};

// Every piece is at its start when the test begins (the listener reset it), is moved by its
// change, and is back at its start after reset.
template <typename Rows>
void Expect_Reset_Clears(const Rows& rows, void (*reset)(void))
{
  for (const State_Row& row : rows)
    EXPECT_TRUE(row.at_start()) << row.piece << " is not at its start before the test";
  for (const State_Row& row : rows)
    row.change();
  for (const State_Row& row : rows)
    EXPECT_FALSE(row.at_start()) << row.piece << " was not changed";
  reset();
  for (const State_Row& row : rows)
    EXPECT_TRUE(row.at_start()) << row.piece;
}
