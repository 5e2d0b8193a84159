#include "framework/CSingleDocTemplate.h"
