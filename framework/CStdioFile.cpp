#include "framework/CStdioFile.h"
