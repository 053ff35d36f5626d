// Whether this test program has the software runtime's test controls (call
// log, fault injection, capabilities, device loss, live-object counts): the
// Linux build's runtime has them, the real one does not. A test that needs
// them says so one way: a file named *_controls_test.cpp registered as a
// CONTROLS test (Linux only), or, inside a file that runs in both builds, a
// fixture whose name says so (...Controls, ...OnSoftwareRuntime) within
// `#if TESSEL_TEST_CONTROLS`.
#ifndef TESSEL_TESTKIT_CONTROLS_H
#define TESSEL_TESTKIT_CONTROLS_H

#if defined(_WIN32)
#define TESSEL_TEST_CONTROLS 0
#else
#define TESSEL_TEST_CONTROLS 1
#include "d3d8_controls.h"
#endif

#endif
