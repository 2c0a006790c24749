// A stage that reaches up: the stage-order check must refuse this tree.
#include "platapi/types/value.h"
#include "platapi/run/run_control.h"
