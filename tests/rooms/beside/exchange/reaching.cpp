#include "qt/adapter.h"
#include "../inspection/checked.h"
#include "exchange/allowed.h"
#include "allowed.h"
