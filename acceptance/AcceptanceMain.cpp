// Entry of the acceptance suite: a private home (or the one a parent run hands over), the test
// audio device, then the application object that every test starts through AppMain::start().
#include "AppDriver.h"
#include "AppMain.h"
#include "AudioQueueTestDevice.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    acceptance::PrivateHome home;
    // While it exists every audio queue records from and plays into it: a steady tone stands for
    // the lecturer.
    AudioQueueTestDevice audio;
    audio.setInput(acceptance::toneSamples(1.0), true, 16000, true);
    audio.setOutputRealTime(true);
    AppMain app(argc, argv);
    return RUN_ALL_TESTS();
}
