#include "framework/QtMessageBoxPresenter.h"
