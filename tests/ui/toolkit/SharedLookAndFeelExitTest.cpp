// A process that builds the shared look-and-feel, makes it the default and never releases it
// itself: the framework's shut-down deletes it, and the process exits without a leak report or
// a late destructor touching the framework.
#include "ui/toolkit/TvkLookAndFeel.h"
#include <gtest/gtest.h>

using namespace tevrak;

TEST (SharedLookAndFeelExit, LeftToTheFrameworkShutDown)
{
    auto& laf = getSharedLookAndFeel();
    juce::LookAndFeel::setDefaultLookAndFeel (&laf);
    EXPECT_EQ (juce::Font ("Roboto", "Bold", 12.0f).getTypefacePtr(), laf.getTypefaces().bold);
    EXPECT_NE (laf.getLogo(), nullptr);
    EXPECT_TRUE (isSharedLookAndFeelBuilt());
}
