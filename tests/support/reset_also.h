// State that no library's reset entry knows (a program's own, built into a test binary) is
// reset before each test too once its reset is given here, from a namespace-scope initializer:
//
//   const bool reset_given = Test_Reset_Also(Browse_File_Reset);
//
// The listener (main/test_main.cpp) calls these first, before the libraries' entries.
#pragma once

bool Test_Reset_Also(void (*reset)(void));
