// A switch that makes every allocation through operator new fail, in the
// whole test program (the module's core is linked in).
#ifndef TESSEL_TESTS_FAILING_ALLOCATOR_H
#define TESSEL_TESTS_FAILING_ALLOCATOR_H

void FailAllocations(bool fail);

// Lets the next `allowed` allocations succeed and fails every one after
// them, until FailAllocations(false): stepping `allowed` up from 0 fails
// each allocation of an operation in turn.
void FailAllocationsAfter(long allowed);

// Allocations asked for since the program started, failed ones included:
// the difference around an operation is how many it makes.
long AllocationCount();

#endif
