#include "framework/Resources.h"
