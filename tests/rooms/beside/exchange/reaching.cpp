#include "../inspection/checked.h"
#include "allowed.h"
#include "exchange/allowed.h"
#include "qt/adapter.h"
