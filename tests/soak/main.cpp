#include <QCoreApplication>
#include <gtest/gtest.h>

// The engine needs an application object for its timers and queued calls.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
