#include "framework/DialogBuilder.h"
