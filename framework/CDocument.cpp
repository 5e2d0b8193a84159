#include "framework/CDocument.h"
