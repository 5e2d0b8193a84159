#include "framework/CView.h"
