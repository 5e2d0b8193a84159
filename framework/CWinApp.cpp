#include "framework/CWinApp.h"
