// The registration of the scanner readers of the second family (ultrasound volumes, nuclear
// medicine, PET, CT and MR formats): one call that Brin_Convert_Register_All makes.
#pragma once

// Puts every reader of the second scanner family into the format table.
void Scanners_II_Register(void);
