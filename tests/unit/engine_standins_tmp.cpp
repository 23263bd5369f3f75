#include "engine_standins_tmp.h"
