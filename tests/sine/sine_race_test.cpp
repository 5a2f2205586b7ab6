// The user-interface thread and the driver's thread acting on one
// SineGenerator at the same time, as they do without a lock in the product.
//
// This program counts the arrays that operator new[] hands out, so that a
// fade table lost or released twice shows up.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SineGenerator.h"

namespace {

// Every array allocation carries a 16-byte header that says whether it was
// made by the nothrow form, the one the generator uses for its fade table.
constexpr uint64_t kCounted = 0x5C0A7ED0C0FFEE01ull;
constexpr uint64_t kPlain = 0x5C0A7ED0C0FFEE02ull;
std::atomic<long> liveCounted{0};
std::atomic<long> releasedCounted{0};  // counted arrays released, ever

void* Allocate(std::size_t size, uint64_t tag) {
    void* block = std::malloc(size + 16);
    if (!block) return nullptr;
    *static_cast<uint64_t*>(block) = tag;
    if (tag == kCounted) liveCounted.fetch_add(1);
    return static_cast<char*>(block) + 16;
}

void Release(void* p) {
    if (!p) return;
    char* block = static_cast<char*>(p) - 16;
    if (*reinterpret_cast<uint64_t*>(block) == kCounted) {
        liveCounted.fetch_sub(1);
        releasedCounted.fetch_add(1);
    }
    std::free(block);
}

}  // namespace

void* operator new[](std::size_t size) {
    void* p = Allocate(size, kPlain);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, kCounted);
}
void operator delete[](void* p) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

// The driver's side: fills whatever signal is active, as the buffer switch
// does, until told to quit.
class Driver {
public:
    explicit Driver(SineGenerator& gen) : gen_(gen), thread_([this] { Run(); }) {}
    ~Driver() {
        quit_ = true;
        thread_.join();
    }
    long Fills() const { return fills_.load(); }
    long TablelessFadeOuts() const { return tablelessFadeOuts_.load(); }
    long ExtraTables() const { return extraTables_.load(); }

private:
    void Run() {
        std::vector<int16_t> buffer(gen_.framesPerBuffer);
        while (!quit_) {
            if (gen_.bToneActive.load()) {
                gen_.FillTone16(buffer.data(), nullptr);
                fills_.fetch_add(1);
            } else if (gen_.bSweepActive.load()) {
                // With the flag seen set, this sweep's table must be there.
                if (!gen_.fadeTable) tablelessFadeOuts_.fetch_add(1);
                if (liveCounted.load() > 1) extraTables_.fetch_add(1);
                if (!gen_.fadeTable && gen_.sweepBuffersLeft.load() == 1) {
                    // Filling now would read through a null table.
                    continue;
                }
                gen_.FillSweep16(buffer.data(), nullptr);
                fills_.fetch_add(1);
            }
        }
    }

    SineGenerator& gen_;
    std::atomic<bool> quit_{false};
    std::atomic<long> fills_{0};
    std::atomic<long> tablelessFadeOuts_{0};
    std::atomic<long> extraTables_{0};
    std::thread thread_;
};

// A random pause, so that a request lands anywhere within a fill.
void Jitter(std::mt19937& random) {
    const unsigned spins = random() % 4000;
    for (volatile unsigned k = 0; k < spins; k = k + 1) {
    }
}

// Only a guard against a hang: on a loaded machine the spinning threads can
// be descheduled for long stretches, so the limit is generous.
template <typename Done> bool WaitFor(Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
    }
    return true;
}

}  // namespace

TEST(SineRace, SweepStartedAsThePreviousOneEndsKeepsItsOwnFadeTable) {
    const long before = liveCounted.load();
    {
        // Three-buffer sweeps of four samples: each one ends a few
        // microseconds after it starts, and the next start follows at once.
        SineGenerator gen(4, 0);
        Driver driver(gen);
        long started = 0;
        for (int i = 0; i < 20000; ++i) {
            ASSERT_TRUE(WaitFor([&] { return !gen.bSweepActive.load(); }));
            gen.StartSweep(4000.0, 100.0, 1000.0, 0.002, 0);  // B = 2
            if (gen.bSweepActive.load()) ++started;
            if (i % 7 == 0) gen.StartSweep(4000.0, 100.0, 1000.0, 0.002, 0);  // a restart
        }
        ASSERT_TRUE(WaitFor([&] { return !gen.bSweepActive.load(); }));
        EXPECT_GT(started, 10000);
        EXPECT_EQ(driver.TablelessFadeOuts(), 0);
        EXPECT_EQ(driver.ExtraTables(), 0);
        // One table, the generator's own, for every sweep.
        EXPECT_NE(gen.fadeTable, nullptr);
        EXPECT_EQ(liveCounted.load(), before + 1);
    }
    EXPECT_EQ(liveCounted.load(), before);
}

// The driver's thread plays a sweep through its fade-out buffer and frees
// nothing: a release there would take the heap's lock inside a buffer switch.
TEST(SineRace, TheDriversThreadReleasesNoMemoryWhenASweepEnds) {
    SineGenerator gen(4, 0);
    gen.StartSweep(4000.0, 100.0, 1000.0, 0.002, 0);  // B = 2
    ASSERT_TRUE(gen.bSweepActive.load());
    long released = -1;
    std::thread driver([&] {
        int16_t buffer[4];
        const long before = releasedCounted.load();
        for (int fills = 0; fills < 10 && gen.bSweepActive.load(); ++fills) gen.FillSweep16(buffer, nullptr);
        released = releasedCounted.load() - before;
    });
    driver.join();
    EXPECT_FALSE(gen.bSweepActive.load());
    EXPECT_EQ(released, 0);
}

TEST(SineRace, StopDuringASweepIsNeverLost) {
    SineGenerator gen(16, 0);
    Driver driver(gen);
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        gen.StartSweep(48000.0, 100.0, 1000.0, 10.0, 0);  // 30000 buffers
        ASSERT_TRUE(gen.bSweepActive.load());
        const long start = driver.Fills();
        const long wait = static_cast<long>(random() % 40);
        // A sweep that ends on its own while this thread is kept away (a
        // loaded machine) fills no more: then its stop below finds nothing.
        ASSERT_TRUE(WaitFor([&] { return driver.Fills() - start >= wait || !gen.bSweepActive.load(); }));
        Jitter(random);
        gen.Stop();
        // Counted after the request (the fence keeps the request's store
        // ahead of this load); a preemption in between only loosens the bound.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const long atStop = driver.Fills();
        ASSERT_TRUE(WaitFor([&] { return !gen.bSweepActive.load(); }));
        // The buffer being filled when the request came, then the fade-out.
        ASSERT_LE(driver.Fills() - atStop, 2) << i;
    }
}

TEST(SineRace, StopDuringAToneIsNeverLost) {
    SineGenerator gen(32, 0);
    Driver driver(gen);
    std::mt19937 random(11);
    for (int i = 0; i < 1000; ++i) {
        // Timed and continuous. The driver may play a timed tone's 750
        // buffers to their end while a loaded machine keeps this thread away
        // (its stop then finds nothing to stop); a continuous tone is always
        // there to be stopped.
        const bool continuous = i % 2 == 0;
        gen.StartTone(48000.0, 1000.0, continuous ? -1.0 : 0.5, 12);
        if (continuous) {
            ASSERT_TRUE(gen.bToneActive.load());
        }
        const long start = driver.Fills();
        const long wait = static_cast<long>(random() % 60);
        ASSERT_TRUE(WaitFor([&] { return driver.Fills() - start >= wait || !gen.bToneActive.load(); }));
        Jitter(random);
        gen.Stop();
        // Counted after the request (the fence keeps the request's store
        // ahead of this load); a preemption in between only loosens the bound.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const long atStop = driver.Fills();
        ASSERT_TRUE(WaitFor([&] { return !gen.bToneActive.load(); }));
        // At most: the buffer in progress, the rest of the attack (15
        // buffers of 32 for 479 samples), one buffer to reach the decay and
        // the decay itself (16 buffers).
        ASSERT_LE(driver.Fills() - atStop, 1 + 15 + 2 + 16) << i;
    }
}
