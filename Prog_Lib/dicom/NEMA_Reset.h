// One reset entry for the DICOM library's process-wide state (dictionary, value-getter rings and
// read source, parser registries, module templates, private dictionaries and the override file,
// date, time and name rings and templates, the keep-private switch of copies), so that a test
// can start from a library as it is at program start.
#pragma once

void DICOM_Reset(void);
