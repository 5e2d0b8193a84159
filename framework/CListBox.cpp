#include "framework/CListBox.h"
