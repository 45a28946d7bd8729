// The Win32 side's path forms: roots and the extended-length conversion.
#include <gtest/gtest.h>
