#pragma once
// The tween timing record lives beside the Tween class that holds it.
#include "classes/TweenInfo.h"
