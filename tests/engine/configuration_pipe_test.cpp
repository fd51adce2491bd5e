// The pipe stage against the simulated driver: what reaches the driver, and when.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "engine/isp/configuration_pipe.h"
#include "engine/setup/engine_environment.h"
#include "sim/sim_driver.h"

namespace {

namespace IB = qv::IspBuffer;

// Runs Engine::ConfigurationPipe on a buffer owned by the fixture and judges it by the calls the
// simulated driver logged. Eighteen result pointers go into Apply, which fills and marks the
// buffer; Send passes it on when something is pending and then clears the marks. The two globals
// stand behind the settings reader, so a test sets them before it builds its pipe.
uint32_t g_blocksOff = 0;
bool g_haveBlocksOff = false;

// The environment takes a plain function pointer, which can carry no state, hence the globals. An
// unset value or another name returns false and leaves the output alone.
bool ReadSetting(const wchar_t* name, uint32_t* value)
{
    if (!g_haveBlocksOff || std::wcscmp(name, L"WexBlocksOff") != 0)
        return false;
    *value = g_blocksOff;
    return true;
}

class ConfigurationPipeTest : public testing::Test {
protected:
    void SetUp() override
    {
        Engine::EngineEnvironment environment;
        environment.readCameraSetting = &ReadSetting;
        Engine::SetEngineEnvironment(environment);
        driver_ = new Sim::SimCameraDriver();
        // Each block gets its own fill byte, 0x40 plus its index, so a byte in the sent buffer
        // names its source: block 17 shows as 0x51.
        for (size_t i = 0; i < 18; ++i) {
            const IB::BlockPlace* p = IB::PlaceOf(static_cast<int>(i));
            blocks_[i].assign(p->size, static_cast<uint8_t>(0x40 + i));
            results_[i] = blocks_[i].data();
        }
    }
    void TearDown() override
    {
        driver_->Release();
        g_haveBlocksOff = false;
        Engine::SetEngineEnvironment({});
    }
    // Copies the matching records in call order, so a list taken earlier does not grow with later
    // sends.
    std::vector<Sim::KsCallRecord> Sends() const
    {
        std::vector<Sim::KsCallRecord> sends;
        for (const Sim::KsCallRecord& c : driver_->Calls())
            if (c.kind == Sim::KsKind::Method && IsEqualGUID(c.set, Driver::KSMETHODSETID_3AData) && c.id == 1)
                sends.push_back(c);
        return sends;
    }

    Sim::SimCameraDriver* driver_ = nullptr;
    // The non-zero fill is what lets a test see the constructor clear the buffer.
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(IB::kBytes, 0xCD);
    std::vector<uint8_t> blocks_[18];
    const void* results_[18] = {};
};

TEST_F(ConfigurationPipeTest, SendsTheBufferOnceAfterAnApplyThenClearsTheFlags)
{
    Engine::ConfigurationPipe pipe(driver_, buffer_.data());
    EXPECT_EQ(std::vector<uint8_t>(IB::kBytes, 0), buffer_);  // zeroed at construction
    EXPECT_EQ(2, pipe.GetPipeType());

    pipe.Send(1);  // nothing applied yet
    EXPECT_TRUE(Sends().empty());

    pipe.Apply(results_);
    EXPECT_TRUE(pipe.Pending());
    pipe.Send(7);
    const std::vector<Sim::KsCallRecord> sends = Sends();
    ASSERT_EQ(1u, sends.size());
    EXPECT_EQ(1u, sends[0].flags);
    ASSERT_EQ(IB::kBytes, sends[0].data.size());
    const std::vector<uint8_t>& sent = sends[0].data;
    EXPECT_EQ(0, sent[0]);  // kind 7 goes out as 0
    EXPECT_EQ(1, sent[140]);
    EXPECT_EQ(1, sent[129164]);
    EXPECT_EQ(0x40 + 17, sent[287158]);
    EXPECT_EQ(10, sent[282569]);

    EXPECT_FALSE(pipe.Pending());
    EXPECT_EQ(0, buffer_[140]);
    EXPECT_EQ(0, buffer_[282580]);
    pipe.Send(2);  // nothing new since the last send
    EXPECT_EQ(1u, Sends().size());
    // The kind is written to byte 0 even when nothing goes out.
    EXPECT_EQ(2, buffer_[0]);
}

TEST_F(ConfigurationPipeTest, WexBlocksOffKeepsTheLargeBlockOutOfEveryBuffer)
{
    g_haveBlocksOff = true;
    g_blocksOff = 0x2;
    Engine::ConfigurationPipe pipe(driver_, buffer_.data());
    EXPECT_EQ(0x2u, pipe.BlockMask());
    // Two rounds, because Send clears the marks and the mask has to hold again at the second
    // Apply.
    for (int frame = 0; frame < 2; ++frame) {
        pipe.Apply(results_);
        pipe.Send(0);
    }
    const std::vector<Sim::KsCallRecord> sends = Sends();
    ASSERT_EQ(2u, sends.size());
    for (const Sim::KsCallRecord& s : sends) {
        EXPECT_EQ(0, s.data[129164]);
        // The masked block's place runs from byte 664 to 129163 (664 + 128499), with its mark
        // right behind at 129164; the contents stay zero too, not just the mark.
        EXPECT_EQ(0, s.data[664]);
        EXPECT_EQ(0, s.data[664 + 128499]);
        EXPECT_EQ(1, s.data[662]);  // its neighbours are there
        EXPECT_EQ(1, s.data[161340]);
    }
}

TEST_F(ConfigurationPipeTest, ADriverFailureIsNotReturnedAndTheNextFrameStartsClean)
{
    Engine::ConfigurationPipe pipe(driver_, buffer_.data());
    driver_->FailNext(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, 1, E_FAIL);
    pipe.Apply(results_);
    pipe.Send(0);
    EXPECT_FALSE(pipe.Pending());
    EXPECT_EQ(0, buffer_[662]);
    // A null entry is a block without a result in this frame; only block 4 is supplied.
    const void* one[18] = {};
    one[4] = results_[4];
    pipe.Apply(one);
    pipe.Send(0);
    const std::vector<Sim::KsCallRecord> sends = Sends();
    ASSERT_EQ(2u, sends.size());
    EXPECT_EQ(1, sends[1].data[161349]);
    EXPECT_EQ(0, sends[1].data[662]);  // last frame's block 0 is no longer marked valid
}

TEST_F(ConfigurationPipeTest, WithoutADriverOrABufferNothingIsSentOrTouched)
{
    Engine::ConfigurationPipe noDriver(nullptr, buffer_.data());
    noDriver.Apply(results_);
    noDriver.Send(0);
    EXPECT_EQ(0, buffer_[140]);

    Engine::ConfigurationPipe noBuffer(driver_, nullptr);
    noBuffer.StoreConfiguration(nullptr);
    noBuffer.Apply(results_);
    EXPECT_FALSE(noBuffer.Pending());
    noBuffer.Send(0);
    EXPECT_TRUE(Sends().empty());
}

}  // namespace
