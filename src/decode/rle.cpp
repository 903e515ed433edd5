#include "decode/rle.h"

RleStateRecord RleState = {0, 0};
