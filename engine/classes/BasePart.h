#pragma once
// The part classes live with the object model.
#include "core/BasePart.h"
