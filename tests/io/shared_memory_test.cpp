// The shared-memory exchange: block names, the header and tag protocol, what a shorter
// data set leaves behind, blocks made by other programs, and the data-set run's send as a
// second process sees it.
#include "io/shared_memory.h"

#include "app/data_runs.h"
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/magnetization.h"
#include "signals/receive.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace orbweave;

namespace {

// Block names of their own for every test of every run (the pid and the test's name), all
// unlinked when the test ends.
class SharedMemoryTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};

    std::string Unique(const std::string& stem) {
        const std::string name = stem + "_" + std::to_string(::getpid()) + "_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (const char* suffix : {"", "-1", "-2"}) made_.push_back(name + suffix);
        return name;
    }

    void TearDown() override {
        ClosePipelines(ws.mmf);
        for (const std::string& n : made_) shm_unlink(MMFSystemName(n).c_str());
    }

    const unsigned char* Block(int pipeline) const {
        return ws.mmf.handles[static_cast<std::size_t>(pipeline)].PMMFsend;
    }
    std::int32_t HeaderField(int pipeline, std::size_t offset) const {
        std::int32_t v = 0;
        std::memcpy(&v, Block(pipeline) + offset, 4);
        return v;
    }
    double Value(int pipeline, std::size_t i) const {
        double v = 0;
        std::memcpy(&v, Block(pipeline) + kMMFHeaderBytes + 8 * i, 8);
        return v;
    }

private:
    std::vector<std::string> made_;
};

std::vector<double> Ramp(std::size_t n, double start) {
    std::vector<double> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

TEST(SharedMemoryNames, PipelinesAndSystemNames) {
    EXPECT_EQ(PipelineName("MMFSim", 0), "MMFSim");
    EXPECT_EQ(PipelineName("MMFSim", 1), "MMFSim-1");
    EXPECT_EQ(PipelineName("Scan", 2), "Scan-2");
    const struct {
        const char* typed;
        const char* system;
    } cases[] = {
        {"MMFSim", "/MMFSim"},
        {"Scan-2", "/Scan-2"},
        {"lab/scan/a", "/lab_scan_a"},
        {"/x", "/_x"},
    };
    for (const auto& c : cases) EXPECT_EQ(MMFSystemName(c.typed), c.system) << c.typed;
}

TEST_F(SharedMemoryTest, TagOneIsTheCounterModuloTwoKeepingItsSign) {
    ASSERT_TRUE(OpenPipeline(ws.mmf, Unique("tags"), 1));
    const std::vector<double> v = Ramp(4, 0);
    const struct {
        std::int32_t tag1;
        std::int32_t want;
    } cases[] = {{1, 1},
                 {2, 0},
                 {3, 1},
                 {-3, -1},
                 {-2, 0},
                 {std::numeric_limits<std::int32_t>::max(), 1},
                 {std::numeric_limits<std::int32_t>::min(), 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(SendData(ws.mmf, v, c.tag1, 1000000, 7, 1));
        EXPECT_EQ(HeaderField(1, 0), c.want) << "tag1 " << c.tag1;
    }
    EXPECT_EQ(HeaderField(1, 4), 1000000);
    EXPECT_EQ(HeaderField(1, 8), 4);
    EXPECT_EQ(HeaderField(1, 12), 7);
}

TEST_F(SharedMemoryTest, AShorterSetLeavesTheOlderTailAndReadingGivesOnlyTheNewValues) {
    ASSERT_TRUE(OpenPipeline(ws.mmf, Unique("tail"), 0));
    ASSERT_TRUE(SendData(ws.mmf, Ramp(100, 0), 1, 5000, 0, 0));
    ASSERT_TRUE(SendData(ws.mmf, Ramp(10, 1000), 2, 6000, 3, 0));
    EXPECT_EQ(HeaderField(0, 8), 10);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(Value(0, i), 1000.0 + static_cast<double>(i));
    for (std::size_t i = 10; i < 100; ++i) ASSERT_EQ(Value(0, i), static_cast<double>(i)) << i;

    TMMFHeader h;
    std::vector<double> got;
    ASSERT_TRUE(ReadData(ws.mmf, 0, h, &got));
    EXPECT_EQ(h.tag1, 0);
    EXPECT_EQ(h.SR, 6000);
    EXPECT_EQ(h.n, 10);
    EXPECT_EQ(h.tag2, 3);
    EXPECT_EQ(got, Ramp(10, 1000));
    EXPECT_EQ(ws.mmf.handles[0]._lasttag1, 0);
}

TEST_F(SharedMemoryTest, ASecondOpeningSharesTheBlockAndOnlyTheFirst2000000ValuesFit) {
    const std::string name = Unique("shared");
    ASSERT_TRUE(OpenPipeline(ws.mmf, name, 2));
    std::vector<double> big = Ramp(kMMFMaxValues + 1, 0.5);
    ASSERT_TRUE(SendData(ws.mmf, big, 1, 1000, 0, 2));

    MMFPipelines reader; // another workspace opening the existing block by its name
    ASSERT_TRUE(OpenPipeline(reader, name, 0));
    TMMFHeader h;
    std::vector<double> got;
    ASSERT_TRUE(ReadData(reader, 0, h, &got));
    EXPECT_EQ(h.n, static_cast<std::int32_t>(kMMFMaxValues));
    big.pop_back();
    EXPECT_TRUE(got == big);
}

// Another program may put any count into the header: the header read gives the count of
// values that was actually taken, 0 … 2000000, with or without the values.
TEST_F(SharedMemoryTest, AForeignCountOutsideTheBlockReadsAsTheCountTaken) {
    ASSERT_TRUE(OpenPipeline(ws.mmf, Unique("count"), 0));
    ASSERT_TRUE(SendData(ws.mmf, Ramp(3, 1), 1, 1000, 0, 0));
    unsigned char* block = ws.mmf.handles[0].PMMFsend;
    const struct {
        std::int32_t written;
        std::int32_t read;
    } cases[] = {
        {-5, 0},
        {std::numeric_limits<std::int32_t>::min(), 0},
        {0, 0},
        {2, 2},
        {static_cast<std::int32_t>(kMMFMaxValues) + 1, static_cast<std::int32_t>(kMMFMaxValues)},
        {std::numeric_limits<std::int32_t>::max(), static_cast<std::int32_t>(kMMFMaxValues)}};
    for (const auto& c : cases) {
        std::memcpy(block + 8, &c.written, 4);
        TMMFHeader h;
        std::vector<double> got;
        ASSERT_TRUE(ReadData(ws.mmf, 0, h, &got)) << c.written;
        EXPECT_EQ(h.n, c.read) << c.written;
        EXPECT_EQ(got.size(), static_cast<std::size_t>(c.read)) << c.written;
        TMMFHeader only;
        ASSERT_TRUE(ReadData(ws.mmf, 0, only, nullptr)) << c.written;
        EXPECT_EQ(only.n, c.read) << "header only, " << c.written;
    }
}

TEST_F(SharedMemoryTest, ClosedPipelinesAndWrongArgumentsSendNothing) {
    const std::vector<double> v = Ramp(3, 0);
    EXPECT_FALSE(SendData(ws.mmf, v, 1, 1000, 0, 0)) << "never opened";
    TMMFHeader h;
    EXPECT_FALSE(ReadData(ws.mmf, 0, h, nullptr));

    std::string why;
    EXPECT_FALSE(OpenPipeline(ws.mmf, Unique("range"), 3, &why));
    EXPECT_NE(why.find("outside"), std::string::npos) << why;
    EXPECT_FALSE(SendData(ws.mmf, v, 1, 1000, 3, 3));
    EXPECT_FALSE(SendData(ws.mmf, v, 1, 1000, 0, -1));
    EXPECT_FALSE(OpenPipeline(ws.mmf, "", 0, &why));

    ASSERT_TRUE(OpenPipeline(ws.mmf, Unique("closed"), 1));
    ClosePipeline(ws.mmf, 1);
    EXPECT_FALSE(IsPipelineOpen(ws.mmf, 1));
    EXPECT_FALSE(SendData(ws.mmf, v, 1, 1000, 0, 1));
}

// Another program made a block of this name, smaller than the exchange's: mapping all
// 16000016 bytes would let a send write past its end, so the opening is refused.
TEST_F(SharedMemoryTest, ASmallerForeignBlockIsRefused) {
    const std::string name = Unique("foreign");
    const int fd = shm_open(MMFSystemName(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    close(fd);

    std::string why;
    EXPECT_FALSE(OpenPipeline(ws.mmf, name, 0, &why));
    EXPECT_NE(why.find("4096"), std::string::npos) << why;
    EXPECT_FALSE(IsPipelineOpen(ws.mmf, 0));
    EXPECT_FALSE(SendData(ws.mmf, Ramp(3, 0), 1, 1000, 0, 0));

    // "init MMF" reports the refusal in the message list and opens the other two.
    ws.mmf.base_name = name;
    EXPECT_FALSE(OpenPipelines(ws));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find(name), std::string::npos) << host.messages[0];
    EXPECT_FALSE(IsPipelineOpen(ws.mmf, 0));
    EXPECT_TRUE(IsPipelineOpen(ws.mmf, 1));
    EXPECT_TRUE(IsPipelineOpen(ws.mmf, 2));
}

// Another program shrinks a block this one has open (as it may at any time): every access
// finds the block smaller than its mapping and refuses with a message instead of touching
// pages past the block's end (which would end the program with SIGBUS). Once the block has
// its full size again, sending works again.
TEST_F(SharedMemoryTest, ABlockShrunkByAnotherProgramIsRefusedBeforeEveryAccess) {
    const std::string name = Unique("shrunk");
    ASSERT_TRUE(OpenPipeline(ws.mmf, name, 1));
    ASSERT_TRUE(SendData(ws.mmf, Ramp(3, 0), 1, 1000, 0, 1));
    const int other = shm_open(MMFSystemName(name).c_str(), O_RDWR, 0600);
    ASSERT_GE(other, 0);
    for (const off_t size : {off_t{0}, off_t{4096}, static_cast<off_t>(kMMFBlockBytes - 8)}) {
        ASSERT_EQ(ftruncate(other, size), 0);
        std::string why;
        EXPECT_FALSE(SendData(ws.mmf, Ramp(100, 0), 2, 1000, 0, 1, &why)) << size;
        const std::string says =
            "made smaller by another program, to " + std::to_string(size) + " bytes";
        EXPECT_NE(why.find(says), std::string::npos) << why;
        EXPECT_NE(why.find(name), std::string::npos) << why;
        TMMFHeader h;
        std::vector<double> got;
        why.clear();
        EXPECT_FALSE(ReadData(ws.mmf, 1, h, &got, &why)) << size;
        EXPECT_NE(why.find("made smaller"), std::string::npos) << why;
        EXPECT_FALSE(ReadData(ws.mmf, 1, h, nullptr)) << "no message asked for";
    }
    ASSERT_EQ(ftruncate(other, static_cast<off_t>(kMMFBlockBytes)), 0);
    close(other);
    EXPECT_TRUE(SendData(ws.mmf, Ramp(3, 0), 1, 1000, 0, 1));
}

// --- The data-set run's send, checked by a second process ----------------------------------

struct PeerView {
    int status = -1;
    std::string line;
};

// Runs the peer program on a block (its system name) and returns its one output line.
PeerView RunPeer(const std::string& system_name, int first = 0) {
    const std::string cmd = std::string("'") + ORBWEAVE_MMF_PEER_PATH + "' '" + system_name + "'" +
                            (first > 0 ? " " + std::to_string(first) : std::string()) + " 2>&1";
    PeerView r;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, pipe)) r.line += buf;
    const int rc = pclose(pipe);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    if (!r.line.empty() && r.line.back() == '\n') r.line.pop_back();
    return r;
}

// The line the peer prints for a block holding `values` under this header.
std::string PeerLine(std::int32_t tag1, std::int32_t sr, const std::vector<double>& values) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
    for (std::size_t i = 0; i < 8 * values.size(); ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    char buf[200];
    std::snprintf(buf, sizeof buf, "tag1 %" PRId32 " sr %" PRId32 " n %zu tag2 0 fnv %" PRIu64,
                  tag1, sr, values.size(), hash);
    return buf;
}

class SharedMemoryRunTest : public SharedMemoryTest {
protected:
    DataRunViews views;
    int rx = -1;

    void SetUp() override {
        ws.settings.datasize = 256;
        ws.settings.dataoffset = 1;
        SetSR(ws, 2000000);
        const int drive = AddConductor(ws, "Solenoid 32 20 10 0 4");
        ASSERT_TRUE(SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(drive)],
                                       kCurrentSine, "20 25000 0"));
        rx = AddConductor(ws, "Solenoid 32 25 5 0 4");
        SetReceiveCoil(ws, rx, true);
        ws.conductors[static_cast<std::size_t>(rx)].name = "rx";
        const int e = add_mnp(ws, "CUBOID 2 2 1 2 2 2", true);
        set_position_mnp(ws, e, {.tz = 20});
        reset_mnpstate(ws, e);
        ws.data_run.send_mmf = true;
    }

    const TReal1DArray& Kept() {
        for (const TSData& d : ws.memory.data)
            if (d.name == "INTERN") return d.data;
        static const TReal1DArray none;
        return none;
    }

    void Run() {
        generate_data(ws, views, {.coil = rx, .doNotSave = true, .keep = true, .reset = true});
    }
};

// With the base name Scan… a coil numbered RX-2 writes the block Scan…-2; every run
// raises that pipeline's counter, so a peer sees tag 1 go 1, 0, 1 and the data set of
// the latest run.
TEST_F(SharedMemoryRunTest, APeerProcessSeesEveryRunOfAnRX2CoilInBlockDash2) {
    ws.mmf.base_name = Unique("Scan");
    ASSERT_TRUE(OpenPipelines(ws));
    ASSERT_TRUE(SetRXNumber(ws, rx, 2));
    const std::string block = MMFSystemName(ws.mmf.base_name + "-2");
    for (std::int32_t want : {1, 0, 1}) {
        Run();
        ASSERT_EQ(Kept().size(), 256u);
        const PeerView peer = RunPeer(block);
        ASSERT_EQ(peer.status, 0) << peer.line;
        EXPECT_EQ(peer.line, PeerLine(want, 2000000, Kept()));
    }
    EXPECT_EQ(ws.mmf.send_counter, (std::array<std::int32_t, 3>{0, 0, 3}));
    TMMFHeader h;
    ASSERT_TRUE(ReadData(ws.mmf, 0, h, nullptr));
    EXPECT_EQ(h.n, 0) << "pipeline 0 got nothing";
    EXPECT_TRUE(host.messages.empty());
}

// A run longer than a block holds sends its first 2000000 values; the message list says
// how many were left out, and the run keeps everything.
TEST_F(SharedMemoryRunTest, ALongerRunSendsItsFirst2000000Values) {
    ws.mmf.base_name = Unique("long");
    ASSERT_TRUE(OpenPipelines(ws));
    ASSERT_TRUE(SetRXNumber(ws, rx, 1));
    ws.settings.datasize = static_cast<std::int32_t>(kMMFMaxValues) + 1;
    Run();
    ASSERT_EQ(Kept().size(), kMMFMaxValues + 1) << "the run itself keeps everything";
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(
        host.messages[0].find("rx has 2000001 values, the first 2000000 were sent, 1 left out"),
        std::string::npos)
        << host.messages[0];
    EXPECT_EQ(ws.mmf.send_counter[1], 1);
    const std::vector<double> first(Kept().begin(),
                                    Kept().begin() + static_cast<std::ptrdiff_t>(kMMFMaxValues));
    EXPECT_EQ(RunPeer(MMFSystemName(ws.mmf.base_name + "-1")).line, PeerLine(1, 2000000, first));
}

// The run saves and keeps its data set whatever the exchange does; the exchange's
// refusals only add a message.
TEST_F(SharedMemoryRunTest, RunsThatSendNothingStillFinish) {
    ws.mmf.base_name = Unique("quiet");
    ASSERT_TRUE(SetRXNumber(ws, rx, 1));
    Run(); // pipelines not open
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("not open"), std::string::npos) << host.messages[0];
    EXPECT_EQ(Kept().size(), 256u);

    ASSERT_TRUE(OpenPipelines(ws));
    ws.data_run.send_mmf = false;
    Run();
    EXPECT_EQ(ws.mmf.send_counter[1], 0);

    ws.data_run.send_mmf = true;
    // Another program shrank the block: the run says so, its counter stays, and it finishes.
    ws.settings.datasize = 256;
    const int other = shm_open(MMFSystemName(ws.mmf.base_name + "-1").c_str(), O_RDWR, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(ftruncate(other, 4096), 0);
    host.messages.clear();
    Run();
    EXPECT_EQ(Kept().size(), 256u);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("made smaller by another program"), std::string::npos)
        << host.messages[0];
    EXPECT_EQ(ws.mmf.send_counter[1], 0);
    ASSERT_EQ(ftruncate(other, static_cast<off_t>(kMMFBlockBytes)), 0);
    close(other);

    ws.conductors[static_cast<std::size_t>(rx)].RXnumber = 3; // no pipeline has this number
    host.messages.clear();
    Run();
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(ws.mmf.send_counter, (std::array<std::int32_t, 3>{0, 0, 0}));
}

} // namespace
