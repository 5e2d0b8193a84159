#include "framework/CMenu.h"
