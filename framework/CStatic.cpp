#include "framework/CStatic.h"
