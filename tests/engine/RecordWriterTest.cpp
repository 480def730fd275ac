#include "engine/disk/RecordWriter.h"

#include "common/AppError.h"
#include "support/RecordingView.h"

#include <QStringList>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>

// Records are written off the caller's thread, in the order given, and each one's end comes
// back as an event afterwards, never inside the call that gave it: the window goes on while a
// disk syncs, and a later record never overtakes an earlier one.
TEST(RecordWriter, WritesInOrderOffTheCallersThreadAndReportsEachEndAfterwards) {
    RecordWriter writer;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex mutex;
    QStringList written;
    QStringList ends;
    // The first write waits for a disk that takes its time.
    writer.write(
        [released, &mutex, &written] {
            released.wait();
            std::lock_guard lock(mutex);
            written << QStringLiteral("plan");
        },
        [&ends](const std::optional<QString> &error) {
            ends << (error ? *error : QStringLiteral("plan"));
        });
    writer.write([] { throw AppError(QStringLiteral("Datei voll")); },
                 [&ends](const std::optional<QString> &error) {
                     ends << (error ? *error : QStringLiteral("?"));
                 });
    writer.write(
        [&mutex, &written] {
            std::lock_guard lock(mutex);
            written << QStringLiteral("progress");
        },
        [&ends](const std::optional<QString> &error) {
            ends << (error ? *error : QStringLiteral("progress"));
        });
    // The caller is back at once; nothing has ended yet.
    EXPECT_FALSE(writer.settled());
    EXPECT_TRUE(ends.isEmpty());

    release.set_value();
    ASSERT_TRUE(waitFor([&] { return writer.settled(); }, 10000));
    EXPECT_EQ(written, QStringList({"plan", "progress"}));
    EXPECT_EQ(ends, QStringList({"plan", "Datei voll", "progress"}));
}

// The program ends: flush() returns once every record is on disk; their ends come afterwards,
// from the event loop, never inside the step that flushed.
TEST(RecordWriter, FlushLeavesEveryRecordOnDiskAndItsEndsComeAfterwards) {
    RecordWriter writer;
    std::atomic<int> written{0};
    int ends = 0;
    for (int i = 0; i < 20; ++i)
        writer.write([&written] { ++written; },
                     [&ends](const std::optional<QString> &) { ++ends; });
    writer.flush();
    EXPECT_EQ(written.load(), 20);
    EXPECT_EQ(ends, 0);
    ASSERT_TRUE(waitFor([&] { return writer.settled(); }, 10000));
    EXPECT_EQ(ends, 20);
}
