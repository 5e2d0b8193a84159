/*
 * Fills a DCB in two layers, the shared line settings first and the bring-up's own on top; fields
 * not set here keep the caller's values.
 */
#include "serial/LineSettings.h"

UINT LineSpeed(WORD speedIndex)
{
    static const UINT speeds[] = {9600, 19200, 38400, 57600};
    // Index 3 gives 57600; 4, or 65535 from a stored -1, gives 64000.
    return speedIndex < 4 ? speeds[speedIndex] : 64000;
}

void SetAdapterLine(DCB& dcb, WORD speedIndex)
{
    dcb.BaudRate = LineSpeed(speedIndex);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.fParity = 0;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fRtsDisable = 0;
    dcb.fDtrDisable = 0;
    dcb.fOutxCtsFlow = 1;
    dcb.fRtsflow = 1;
    dcb.fOutX = 0;
    dcb.fInX = 0;
}

void SetBringUpLine(DCB& dcb, WORD speedIndex)
{
    SetAdapterLine(dcb, speedIndex);
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrflow = 0;
    dcb.XonLim = 0;
    dcb.XoffLim = 0;
}
