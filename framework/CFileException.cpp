#include "framework/CFileException.h"
