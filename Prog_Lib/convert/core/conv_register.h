// The conversion library's one registration entry and its one reset entry. Readers put their
// entry points into the format table through registration functions; a static library drops
// self-registering objects, so this entry calls every reader's registration once.
#pragma once

// Registers every reader built into the library; the first call does the work, later calls
// nothing. The header dispatcher calls it before its first read.
void Brin_Convert_Register_All(void);

// Brings the library's process-wide state back to its start (tests): empties the format table
// and the storage registry, the rules (variables, rings, list, split in progress), the JPEG
// decoders' state, the private readers' state, the dispatcher's and post-processing's settings
// and switches, and takes every hook away (pre- and post-processing, header post-processing,
// header copy and free, file read and free, the Siemens header decoders), so that the next
// header read registers the readers again. The read-position ring is the utilities'
// (Util_Reset).
void Brin_Convert_Reset(void);
