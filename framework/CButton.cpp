#include "framework/CButton.h"
