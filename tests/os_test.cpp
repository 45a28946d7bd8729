// The platform layer's promise, as tables of path forms and operations.
#include <gtest/gtest.h>
