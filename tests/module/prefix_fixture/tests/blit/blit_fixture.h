// A test header reached through a module folder's name: the check must refuse it.
#include "module/registry.h"
#include "blit/blit_fixture.h"
