// The buffer uploader on lavapipe: target growth, copies of only the new
// elements, and the uploader thread's hand-over.

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "fake_services.h"
#include "gpu_test_support.h"
#include "ostrel/render/gpu_buffer_uploader.h"
#include "ostrel/render/render_workers.h"
#include "recording_command_list.h"

namespace Ostrel {
namespace {

using vantil::RenderBufferFlags;
using vantil::RenderFormat;

// Runs the uploader against a real device, with one upload target that lives through all uploads
// of a test. A test changes a CPU array, sends a range of it through `upload()` and compares the
// GPU buffer through `readBack()`. Because the target keeps its buffers and capacity between
// calls, a second upload can show whether the buffer was reused or replaced and which elements
// were copied.
class BufferUploaderTest : public vantil::test::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // checked here before the device is used.
        if (HasFatalFailure()) {
            return;
        }
        worker = std::make_unique<GPURenderWorker>(device.get(), "Workload Graphics", vantil::RenderCommandListType::DIRECT);
        uploader = std::make_unique<GPUBufferUploader>(device.get());
    }
    // Releases what was made from the device before the base class tears down. GoogleTest also
    // calls this after a failed set-up, when the pointers are still empty; resetting them then
    // does nothing.
    void TearDown() override {
        uploader.reset();
        target.views.clear(); // views before their buffer
        target.buffer.reset();
        target.uploadBuffer.reset();
        worker.reset();
        GpuTest::TearDown();
    }

    // `begin` and `end` count elements, not bytes: with a stride of 4, an end of 200 needs 800
    // bytes. The upload holds bare pointers to the array and to `target`, so `data` must stay
    // alive and unchanged until `waitForUploads()` has returned.
    BufferUploader::Upload request(const std::vector<std::uint32_t>& data, std::uint64_t begin, std::uint64_t end) {
        BufferUploader::Upload upload;
        upload.data = data.data();
        upload.begin = begin;
        upload.end = end;
        upload.stride = 4;
        upload.bufferFlags = RenderBufferFlags::FORMATTED | RenderBufferFlags::STORAGE;
        upload.viewFormats = {RenderFormat::R32_UINT};
        upload.target = &target;
        return upload;
    }

    // One submission as its callers make it, executed on the worker.
    void upload(const std::vector<BufferUploader::Upload>& uploads) {
        uploader->submit(worker.get(), uploads);
        RenderWorkerExecution execution(worker.get());
        uploader->recordBarriersBefore(worker.get());
        uploader->recordCopies(worker.get());
        uploader->recordBarriersAfter(worker.get());
        // Waits while `execution` is still in scope, so the upload buffer is completely filled
        // before the recorded copies run.
        uploader->waitForUploads();
    }

    // The first `count` words of the target's GPU buffer.
    std::vector<std::uint32_t> readBack(std::uint32_t count) {
        auto readback = makeBuffer(4 * count, vantil::RenderHeapType::READBACK, RenderBufferFlags::NONE);
        {
            // The inner block ends the execution before the buffer is mapped; otherwise the words
            // could be read before the copy had run.
            RenderWorkerExecution execution(worker.get());
            worker->getCommandList()->copyBufferRegion({readback.get(), 0}, {target.buffer.get(), 0}, 4 * count);
        }
        std::vector<std::uint32_t> words(count);
        // Copied out first, since the mapped memory may not be read after `unmap()`.
        std::memcpy(words.data(), readback->map(), 4 * count);
        readback->unmap();
        return words;
    }

    std::unique_ptr<GPURenderWorker> worker;
    std::unique_ptr<GPUBufferUploader> uploader;
    BufferUploader::UploadTarget target;
};

TEST_F(BufferUploaderTest, TargetsGrowByHalfAgainInStepsOf256AndNeverShrink) {
    // 100 words are enough for the largest step, 300 bytes or 75 elements.
    const std::vector<std::uint32_t> data(100, 7);
    const struct {
        std::uint64_t bytes;
        std::uint64_t capacity;
        bool replaced;
    } steps[] = {
        {100, 256, true},  // first request
        {168, 256, false}, // 170 rounded to whole elements still fits
        {300, 512, true},  // 450 rounded up
        {200, 512, false}, // never shrinks
    };
    for (const auto& step : steps) {
        // Null before the first step, so the first buffer counts as replaced. Afterwards the
        // pointer is only compared, never read through, as its buffer may be gone.
        const vantil::RenderBuffer* before = target.buffer.get();
        upload({request(data, 0, step.bytes / 4)});
        EXPECT_EQ(target.capacity, step.capacity) << step.bytes << " bytes";
        EXPECT_EQ(target.buffer.get() != before, step.replaced) << step.bytes << " bytes";
        // Growing replaces the view of the old buffer instead of adding a second one.
        EXPECT_EQ(target.views.size(), 1u);
    }
    // The argument is in bytes: 170 and its half make 255, which rounds up to 256. A size of 0
    // still gets one full step.
    EXPECT_EQ(GPUBufferUploader::capacityFor(170), 256u);
    EXPECT_EQ(GPUBufferUploader::capacityFor(0), 256u);
}

TEST_F(BufferUploaderTest, UploadedElementsReadBackAndOnlyNewOnesAreCopied) {
    std::vector<std::uint32_t> data(40);
    // Distinct values, 1000 to 1039, so a copy to a wrong offset cannot go unnoticed.
    std::iota(data.begin(), data.end(), 1000u);
    upload({request(data, 0, 30)});
    EXPECT_EQ(readBack(30), std::vector<std::uint32_t>(data.begin(), data.begin() + 30));

    // Elements 30-39 are new; the first ones change on the CPU but, not being
    // in the range, must keep their uploaded values.
    for (std::uint32_t& word : data) {
        word += 5000;
    }
    // 40 elements are 160 bytes and fit the 256 from the first upload, so the buffer stays and the
    // range is not widened.
    upload({request(data, 30, 40)});
    std::vector<std::uint32_t> expected(data.begin(), data.begin() + 40);
    // Takes the 5000 back for the elements outside the range: word 0 is expected as 1000, while
    // word 30 is expected as 6030.
    for (std::uint32_t i = 0; i < 30; i++) {
        expected[i] -= 5000;
    }
    EXPECT_EQ(readBack(40), expected);
    expectNoValidationErrors();
}

TEST_F(BufferUploaderTest, AGrownTargetTakesTheWholeArray) {
    std::vector<std::uint32_t> data(200);
    std::iota(data.begin(), data.end(), 1u);
    upload({request(data, 0, 10)});
    upload({request(data, 150, 200)}); // 800 bytes: a new buffer, so from element 0
    // The request was widened from 150 to 0. Elements 10 to 149 had never been sent and the new
    // buffer holds nothing of the old one, so copying only the requested range would leave gaps.
    EXPECT_EQ(uploader->requests()[0].begin, 0u);
    EXPECT_EQ(readBack(200), data);
}

TEST_F(BufferUploaderTest, AnEmptyRangeRecordsAndCopiesNothing) {
    std::vector<std::uint32_t> data(16, 1);
    upload({request(data, 0, 16)});
    std::fill(data.begin(), data.end(), 2u);

    // A recording list takes the place of the real one, so any barrier or copy would show up as a
    // call.
    test::CallLog log;
    test::RecordingCommandList commands;
    test::FakeRenderWorker recorder(log, device.get(), &commands);
    // Two forms of empty: begin equal to end, and end before begin. In the second, an unsigned
    // `end - begin` would wrap round to a huge count.
    uploader->submit(&recorder, {request(data, 8, 8), request(data, 4, 2)});
    uploader->recordBarriersBefore(&recorder);
    uploader->recordCopies(&recorder);
    uploader->recordBarriersAfter(&recorder);
    uploader->waitForUploads();
    EXPECT_TRUE(commands.calls.empty());
    // Element 8 is where the first empty range starts. The CPU array holds 2 by now, so a 1 here
    // shows that the earlier upload was left alone.
    auto* staged = static_cast<const std::uint32_t*>(target.uploadBuffer->map());
    EXPECT_EQ(staged[8], 1u) << "an empty range was copied into the upload buffer";
    target.uploadBuffer->unmap();
}

TEST_F(BufferUploaderTest, AnEmptySubmissionClearsThePendingFlag) {
    // Even with nothing to copy, the wait must return and the flag must drop, or the next
    // submission would be stuck behind this one.
    uploader->submit(worker.get(), {});
    uploader->waitForUploads();
    EXPECT_FALSE(uploader->isWorkPending());
    // The next submission is still served.
    const std::vector<std::uint32_t> data = {9, 8, 7};
    upload({request(data, 0, 3)});
    EXPECT_EQ(readBack(3), data);
}

} // namespace
} // namespace Ostrel
