// The engine interface's input promise over every rate band from 8 to 192 kHz, two channels
// (the default suite runs three rates on one channel).
#include "engine/stretch/support/AskGridCheck.h"

#include <gtest/gtest.h>

TEST (EngineInterfaceGrid, DISABLED_AsksStayWithinTheMaximumAtEveryRate)
{
    protest::expectAsksWithinMaximum ({ 0.05625f, 0.1f, 0.25f, 0.5f, 1.0f },
                                      { 8000.0f, 11025.0f, 16000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f }, 2);
}
