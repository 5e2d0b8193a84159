#include "framework/CFrameWnd.h"
