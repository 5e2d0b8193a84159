#include "framework/CDataExchange.h"
