#include "framework/CStatusBar.h"
