// A bottom folder reaching up: the layer check must refuse it.
#include "module/owned_list.h"
#include "screen/screen_surface.h"
