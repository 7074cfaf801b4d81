#pragma once
// DirectDraw 7, made only to read the amount of local video memory; declared with COM.
#include "platform/com/Com.h"
