#include "framework/CDialog.h"
