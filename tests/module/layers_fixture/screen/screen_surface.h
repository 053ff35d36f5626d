// Including the folder below is allowed.
#include "module/registry.h"
