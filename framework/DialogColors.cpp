#include "framework/DialogColors.h"
