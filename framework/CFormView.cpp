#include "framework/CFormView.h"
