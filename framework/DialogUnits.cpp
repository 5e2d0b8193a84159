#include "framework/DialogUnits.h"
