// The MENU pane (Close and Read) and the command channel writers: a Read press appends one block
// of lines naming the selection to the channel file, for the program that started the browser.
#pragma once
#include <cstdint>

#include "win_user.h"

// 0 image mode ("Read Files"), 1 script mode ("Read Script").
extern uint8_t Browse_Mode;

void Browse_Win_Menu_Set_Mode(uint8_t mode);
int Browse_Win_Menu_Adjust(HWND pane, int16_t width, int16_t height);
void Browse_Win_Menu_Paint(void);
void Browse_Win_Menu_Hover(void);
// channel: descriptor or -1. 0 Close pressed, 2 Read pressed, 1 otherwise.
int Browse_Win_Menu_Button(int channel);

// Whether a Read over the channel (-1: none) leaves the path out, told in a box: a name that
// holds a double quote, a CR or a LF cannot be one channel line. Without a channel every line
// is reported, none left out.
bool Browse_Read_Leaves_Out(int channel, const char* path);
// The same over the program's channel (Browse_Channel): what a Read keeps selected afterwards,
// so that the user sees which files to rename.
bool Browse_Read_Left_Out(const char* path);

// The writers: the number of read lines sent (or, without a channel, reported).
int Browse_File_Send_Read(int channel);
int16_t Browse_Script_Send_Read(int channel);

// Forgets the layout (the menu is not ready again until the next Adjust) and the mode (tests).
void Browse_Win_Menu_Reset(void);
