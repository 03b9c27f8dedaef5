// One reset entry for the DICOM library's process-wide state (dictionary, value-getter rings and
// read source, parser registries, module templates and private dictionaries, date, time and
// name rings), so that a test can start from a library as it is at program start.
#pragma once

void DICOM_Reset(void);
