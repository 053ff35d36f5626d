// A switch that makes every allocation through operator new fail, in the
// whole test program (the module's core is linked in).
#ifndef TESSEL_TESTS_FAILING_ALLOCATOR_H
#define TESSEL_TESTS_FAILING_ALLOCATOR_H

void FailAllocations(bool fail);

#endif
