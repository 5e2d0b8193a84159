#pragma once

// The adapter's line as both the line bring-up and the number dialog set it, on
// top of what the port had: eight data bits, no parity, one stop bit, binary, DTR
// and RTS driven, RTS/CTS handshake, no XON/XOFF, at the speed of a speed index.
// Each caller adds its own DSR/DTR handshake and XON/XOFF limits.
#include "platform/Comm.h"

// 16 bits wide: the fifth entry, 115200, and every unknown index are set as 64000.
UINT LineSpeed(WORD speedIndex);

void SetAdapterLine(DCB& dcb, WORD speedIndex);

// The line bring-up's settings: the adapter's line, no DSR/DTR handshake and no
// XON/XOFF limits.
void SetBringUpLine(DCB& dcb, WORD speedIndex);
