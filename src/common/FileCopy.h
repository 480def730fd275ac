#pragma once

#include <QtGlobal>
#include <atomic>

// How FileCopy copies; the defaults are what the program uses.
struct CopyOptions {
    // Non-zero: the kernel's copy fails with this error number, as on a file system or a kernel
    // that refuses it (tests reach the read/write loop and the handling of other errors so).
    int kernelCopyError = 0;
    // Not negative: the kernel's copy of each file ends after this many bytes, as copy_file_range
    // may on some FUSE, overlay or network file systems (tests reach the length checks so).
    qint64 kernelCopyEndsAt = -1;
    // Start writing each block to disk as soon as it is copied, so that the flush at the end of
    // a file has little left to wait for and does not stall the disk in one long burst.
    bool startWriteBack = true;
};

// Copies whole files into another file at a given offset: in the kernel (copy_file_range, which
// a file system that shares blocks turns into a clone) where it can, through one buffer where it
// cannot. Once the kernel refuses, the copier keeps to the buffer for the files that follow.
class FileCopier {
public:
    // Block size of both ways: the cancel flag is looked at between blocks.
    static constexpr qint64 BlockBytes = 8 * 1024 * 1024;
    // Buffer of the read/write loop.
    static constexpr qint64 BufferBytes = 0x40000;

    explicit FileCopier(CopyOptions options = {}) : m_options(options) {}

    // Copies `from`, from its start to its end, into `to` at `offset`. Returns the number of
    // bytes copied, or -1 when `cancel` was set between two blocks (`to` then holds part of the
    // copy). Throws AppError with the platform's file error.
    qint64 copy(int from, int to, qint64 offset, const std::atomic<bool> &cancel);

    // Whether the kernel refused and the buffer is in use.
    bool usesBuffer() const { return !m_kernel; }

private:
    qint64 copyInKernel(int from, int to, qint64 offset, const std::atomic<bool> &cancel);
    qint64 copyThroughBuffer(int from, int to, qint64 offset, qint64 done,
                             const std::atomic<bool> &cancel);
    void writtenBack(int to, qint64 offset, qint64 bytes) const;

    CopyOptions m_options;
    bool m_kernel = true;
};
