#include "framework/CComboBox.h"
