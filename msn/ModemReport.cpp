#include "msn/ModemReport.h"

#include "platform/MessageBox.h"

void ModemReport::Show(const char* text) const
{
    MessageBox(owner, text, caption.c_str(), MB_OK);
}
