// How many heap allocations the whole program has made: malloc, calloc and
// realloc, and through them operator new, in every library loaded,
// the module included (Linux only).
#ifndef TESSEL_TESTS_ALLOCATION_COUNTER_H
#define TESSEL_TESTS_ALLOCATION_COUNTER_H

long HeapAllocations();

#endif
