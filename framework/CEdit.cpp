#include "framework/CEdit.h"
