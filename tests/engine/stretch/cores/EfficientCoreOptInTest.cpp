// The layouts the default run leaves out: stereo at 48 kHz and 8 channels at 44.1 kHz.

#include "engine/stretch/support/EfficientLayoutCases.h"

using namespace stretchtest;

INSTANTIATE_TEST_SUITE_P (MoreLayouts, EfficientLayouts,
                          ::testing::Values (std::make_tuple (2, 48000.0f), std::make_tuple (8, 44100.0f)));
