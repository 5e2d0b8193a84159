#include "framework/CCmdUI.h"
