#include "framework/CWnd.h"
