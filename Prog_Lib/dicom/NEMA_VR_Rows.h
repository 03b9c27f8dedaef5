// The row of a table that a VR code names, found by one load: the element readers look up a VR
// for every element of every file, and a walk of the rows cost more than the rest of the step.
#pragma once
#include <cstddef>
#include <cstdint>

// The place of a VR code of two capital letters among the 26 x 26 such codes; VR_Place_Other for
// every other code (0 among them).
constexpr size_t VR_Place_Other = 26 * 26;

constexpr size_t VR_Place(uint16_t VR)
{
  const unsigned first = VR >> 8;
  const unsigned second = VR & 0xFF;
  if (first < 'A' || first > 'Z' || second < 'A' || second > 'Z')
    return VR_Place_Other;
  return (first - 'A') * 26 + (second - 'A');
}

// For each VR code of capital letters, the index of the first row of a table that holds it, or
// the table's count when none does (the table holds fewer than 255 rows). A code of any other
// bytes has no row.
struct VR_Rows {
  uint8_t row[VR_Place_Other + 1];
  uint8_t count;

  constexpr size_t Of(uint16_t VR) const { return row[VR_Place(VR)]; }
  constexpr bool Holds(uint16_t VR) const { return Of(VR) != count; }
};

// The rows of table, whose rows give their VR through code_of; made when the program is
// compiled.
template <typename Row, size_t N, typename Code_Of>
constexpr VR_Rows Make_VR_Rows(const Row (&table)[N], Code_Of code_of)
{
  static_assert(N < 255, "a VR row index is one byte");
  VR_Rows rows{};
  rows.count = static_cast<uint8_t>(N);
  for (uint8_t& row : rows.row)
    row = rows.count;
  for (size_t i = N; i-- > 0;)
    if (VR_Place(code_of(table[i])) != VR_Place_Other)
      rows.row[VR_Place(code_of(table[i]))] = static_cast<uint8_t>(i);
  return rows;
}
