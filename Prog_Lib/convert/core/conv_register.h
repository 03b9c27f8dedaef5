// The conversion library's one registration entry and its one reset entry. Readers put their
// entry points into the format table through registration functions; a static library drops
// self-registering objects, so this entry calls every reader's registration once.
#pragma once

// Registers every reader built into the library; the first call does the work, later calls
// nothing. The programs call it at their start (Browser_Setup) and the tests before each test;
// it is defined beside the readers (conv_readers.cpp), as the one list that names them. A
// library user that never calls it finds no format: every header read is refused as an
// unsupported type.
void Brin_Convert_Register_All(void);

// Adds a reader's reset to those that Brin_Convert_Reset runs, once however often it is added:
// each reader registers the reset of its own process-wide state (once-per-process notes,
// settings kept from file to file) with its entry points.
void Brin_Convert_Register_Reset(void (*reset)(void));

// Brings the library's process-wide state back to its start (tests): runs every registered
// reader reset, forgets the multi-part notes given, empties the format table and the storage
// registry, the rules (variables, rings, list, split in progress), the dispatcher's and
// post-processing's settings and switches, and takes every hook away (pre- and post-processing,
// header post-processing, header copy and free, file read and free), so that the next
// Brin_Convert_Register_All registers the readers again.
// The read-position ring is the utilities' (Util_Reset).
void Brin_Convert_Reset(void);
