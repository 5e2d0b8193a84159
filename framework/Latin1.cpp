#include "framework/Latin1.h"
