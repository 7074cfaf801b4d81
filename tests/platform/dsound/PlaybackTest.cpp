// Secondary buffers play their memory as the output is mixed: cursors, looping, stopping, repositioning.
#include <algorithm>
#include <atomic>
#include <thread>

#include "DSoundTestHelpers.h"
#include "platform/dsound/DSoundTestControl.h"

namespace dsoundtest {
namespace {

// Drives DirectSound buffers through play, stop, seek, lock, loss and restore, and checks the
// status and cursors the calls report. Most tests start a buffer from the fixture and poll it
// through WaitFor until the cursor has moved far enough; two also push the output on by a set
// number of milliseconds with RenderAudio. Sizes are in bytes, so the formats here give the
// timing: mono makes 88200 bytes a second in 2-byte frames, stereo 176400 in 4-byte frames. The
// last test adds a second thread that shares one buffer with the main thread.
const WAVEFORMATEX kMono16 = PcmFormat(44100, 1, 16);
const WAVEFORMATEX kStereo16 = PcmFormat(44100, 2, 16);

TEST_F(DSoundTest, LockedDataPlaysOnceWithTheCursorMovingAndEndsAtItsEnd) {
    // A tenth of a second of 16-bit mono.
    IDirectSoundBuffer* pBuffer = MakeFilled(kFlags2D, kMono16, 8820);
    ASSERT_NE(nullptr, pBuffer);
    EXPECT_FALSE(Playing(pBuffer));
    EXPECT_EQ(0u, PlayCursor(pBuffer));

    ASSERT_EQ(DS_OK, pBuffer->Play(0, 0, 0));
    EXPECT_TRUE(Playing(pBuffer));
    DWORD dwPlay = 0;
    DWORD dwWrite = 0;
    ASSERT_TRUE(WaitFor([&] {
        EXPECT_EQ(DS_OK, pBuffer->GetCurrentPosition(&dwPlay, &dwWrite));
        return dwPlay > 0;
    }));
    // A cursor inside a frame would make a caller write half a sample, so it has to be a multiple
    // of 2 bytes here.
    EXPECT_EQ(0u, dwPlay % kMono16.nBlockAlign);
    EXPECT_LT(dwPlay, 8820u);
    // The data already handed to the mixer lies between the two cursors.
    EXPECT_TRUE(dwWrite > dwPlay || dwWrite == 0);

    // A buffer that runs out clears its playing status by itself and goes back to 0, unlike one
    // halted by Stop, which keeps its place.
    ASSERT_TRUE(WaitFor([&] { return !Playing(pBuffer); }));
    EXPECT_EQ(0u, PlayCursor(pBuffer));
    pBuffer->Release();
}

TEST_F(DSoundTest, LoopingBufferWrapsAndKeepsPlaying) {
    IDirectSoundBuffer* pBuffer = MakeFilled(kFlags2D, kStereo16, 17640);  // 0.1 s
    ASSERT_NE(nullptr, pBuffer);
    ASSERT_EQ(DS_OK, pBuffer->Play(0, 0, DSBPLAY_LOOPING));
    DWORD dwHighest = 0;
    bool bWrapped = false;
    ASSERT_TRUE(WaitFor([&] {
        const DWORD dwPlay = PlayCursor(pBuffer);
        EXPECT_LT(dwPlay, 17640u);
        // A cursor below the highest one seen proves the wrap, for instance 600 after 17000;
        // without looping the status check after the wait would find the buffer stopped.
        if (dwPlay < dwHighest) bWrapped = true;
        dwHighest = std::max(dwHighest, dwPlay);
        return bWrapped;
    }));
    EXPECT_TRUE(Playing(pBuffer));
    pBuffer->Release();
}

TEST_F(DSoundTest, StopHoldsTheCursorAndPlayGoesOnFromIt) {
    // A whole second of data keeps the buffer from running out before Stop is called, which would
    // put the cursor back to 0.
    IDirectSoundBuffer* pBuffer = MakeFilled(kFlags2D, kMono16, 88200);  // 1 s
    ASSERT_NE(nullptr, pBuffer);
    ASSERT_EQ(DS_OK, pBuffer->Play(0, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return PlayCursor(pBuffer) > 0; }));
    ASSERT_EQ(DS_OK, pBuffer->Stop());
    EXPECT_FALSE(Playing(pBuffer));
    const DWORD dwStopped = PlayCursor(pBuffer);
    EXPECT_GT(dwStopped, 0u);
    // 60 ms is 5292 bytes in this format, so a buffer that was still playing would show a clearly
    // different cursor.
    dsound::testcontrol::RenderAudio(60);
    EXPECT_EQ(dwStopped, PlayCursor(pBuffer));

    ASSERT_EQ(DS_OK, pBuffer->Play(0, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return PlayCursor(pBuffer) > dwStopped; }));
    pBuffer->Release();
}

TEST_F(DSoundTest, SetCurrentPositionMovesTheCursorStoppedOrPlaying) {
    IDirectSoundBuffer* pBuffer = MakeFilled(kFlags2D, kStereo16, 176400);  // 1 s
    ASSERT_NE(nullptr, pBuffer);
    // Positions fall back to a whole frame.
    ASSERT_EQ(DS_OK, pBuffer->SetCurrentPosition(4099));
    // 4099 / 4 is 1024 whole frames, and 1024 * 4 = 4096.
    EXPECT_EQ(4096u, PlayCursor(pBuffer));
    // The size itself is one past the last valid offset. The refused call leaves the cursor at
    // 4096, which the check after Play relies on.
    EXPECT_EQ(DSERR_INVALIDPARAM, pBuffer->SetCurrentPosition(176400));

    ASSERT_EQ(DS_OK, pBuffer->Play(0, 0, DSBPLAY_LOOPING));
    EXPECT_GE(PlayCursor(pBuffer), 4096u);
    ASSERT_EQ(DS_OK, pBuffer->SetCurrentPosition(150000));
    const DWORD dwJumped = PlayCursor(pBuffer);
    EXPECT_GE(dwJumped, 150000u);
    // The buffer plays on between the two calls, so the cursor may have moved already; 20000 bytes
    // leave about 113 ms for that.
    EXPECT_LT(dwJumped, 170000u);
    EXPECT_TRUE(Playing(pBuffer));
    pBuffer->Release();
}

TEST_F(DSoundTest, LockSplitsARangeThatWrapsIntoTwoRegions) {
    IDirectSoundBuffer* pBuffer = nullptr;
    ASSERT_EQ(DS_OK, Create(kFlags2D, kMono16, 1000, &pBuffer));
    LPVOID p1 = nullptr;
    LPVOID p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    // 900 + 300 runs 200 bytes past the end of 1000: the first region holds the 100 bytes up to
    // the end, the second the 200 from the start.
    ASSERT_EQ(DS_OK, pBuffer->Lock(900, 300, &p1, &n1, &p2, &n2, 0));
    EXPECT_EQ(100u, n1);
    EXPECT_EQ(200u, n2);
    ASSERT_NE(nullptr, p2);
    // The second region begins at the buffer's base, so the first must lie 900 bytes above it in
    // the same memory.
    EXPECT_EQ(static_cast<uint8_t*>(p2) + 900, static_cast<uint8_t*>(p1));
    EXPECT_EQ(DS_OK, pBuffer->Unlock(p1, n1, p2, n2));
    // An offset equal to the size and a length one byte over it are both refused, not wrapped.
    EXPECT_EQ(DSERR_INVALIDPARAM, pBuffer->Lock(1000, 10, &p1, &n1, &p2, &n2, 0));
    EXPECT_EQ(DSERR_INVALIDPARAM, pBuffer->Lock(0, 1001, &p1, &n1, &p2, &n2, 0));
    pBuffer->Release();
}

TEST_F(DSoundTest, LostBufferRefusesPlayAndLockUntilRestoredEmpty) {
    IDirectSoundBuffer* pBuffer = MakeFilled(kFlags2D, kMono16, 88200);
    ASSERT_NE(nullptr, pBuffer);
    ASSERT_EQ(DS_OK, pBuffer->Play(0, 0, DSBPLAY_LOOPING));
    dsound::testcontrol::LoseBuffers();
    DWORD dwStatus = 0;
    ASSERT_EQ(DS_OK, pBuffer->GetStatus(&dwStatus));
    // The lost flag stands alone: the playing and looping bits set by Play are gone.
    EXPECT_EQ(DSBSTATUS_BUFFERLOST, dwStatus);
    LPVOID p1 = nullptr;
    DWORD n1 = 0;
    EXPECT_EQ(DSERR_BUFFERLOST, pBuffer->Play(0, 0, 0));
    // With DSBLOCK_ENTIREBUFFER the zero offset and length don't matter, and no second region is
    // needed as nothing can wrap.
    EXPECT_EQ(DSERR_BUFFERLOST, pBuffer->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER));

    ASSERT_EQ(DS_OK, pBuffer->Restore());
    ASSERT_EQ(DS_OK, pBuffer->GetStatus(&dwStatus));
    // Restore brings the memory back but not the playback; the caller has to fill the buffer and
    // call Play again.
    EXPECT_EQ(0u, dwStatus);
    ASSERT_EQ(DS_OK, pBuffer->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER));
    const auto* pBytes = static_cast<const uint8_t*>(p1);
    EXPECT_TRUE(std::all_of(pBytes, pBytes + n1, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(DS_OK, pBuffer->Unlock(p1, n1, nullptr, 0));
    EXPECT_EQ(DS_OK, pBuffer->Play(0, 0, 0));
    EXPECT_TRUE(Playing(pBuffer));
    pBuffer->Release();
}

// The streaming pattern of the music: a worker refills the ring behind the play cursor while the main
// thread plays, sets and deletes other sounds; the layer's lock keeps both sides' calls apart.
TEST_F(DSoundTest, RingRefilledFromAnotherThreadWhileTheMainThreadWorks) {
    const DWORD dwSize = 36864;
    IDirectSoundBuffer* pRing = nullptr;
    ASSERT_EQ(DS_OK, Create(DSBCAPS_GETCURRENTPOSITION2 | kFlags2D | DSBCAPS_STATIC, kStereo16, dwSize, &pRing));
    ASSERT_EQ(DS_OK, pRing->Play(0, 0, DSBPLAY_LOOPING));

    std::atomic<bool> bRun{true};
    std::atomic<int> iWrapsSeen{0};
    std::thread worker([&] {
        // The write offset belongs to the worker alone; the ring pointer and the two atomics are
        // what it shares with the main thread.
        DWORD dwWrite = 0;
        DWORD dwLast = 0;
        while (bRun) {
            DWORD dwPlay = 0;
            if (pRing->GetCurrentPosition(&dwPlay, nullptr) == DS_OK) {
                if (dwPlay < dwLast) ++iWrapsSeen;
                dwLast = dwPlay;
                // Bytes from the write offset forward to the play cursor. Adding dwSize first
                // keeps the unsigned sum from going below zero: play 1000 and write 35000 give
                // 2864, that is 1864 up to the end and 1000 from the start. Equal offsets give 0,
                // taken as nothing to refill.
                const DWORD dwFree = (dwPlay + dwSize - dwWrite) % dwSize;
                LPVOID p1 = nullptr;
                LPVOID p2 = nullptr;
                DWORD n1 = 0;
                DWORD n2 = 0;
                if (dwFree > 0 && pRing->Lock(dwWrite, dwFree, &p1, &n1, &p2, &n2, 0) == DS_OK) {
                    std::memset(p1, 0x11, n1);
                    if (p2) std::memset(p2, 0x11, n2);
                    pRing->Unlock(p1, n1, p2, n2);
                    // Moves on only after a successful lock, so a refused range is tried again on
                    // the next round.
                    dwWrite = (dwWrite + dwFree) % dwSize;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // 0.6 s of output in steps of 2 ms.
    for (int iStep = 0; iStep < 300; ++iStep) {
        dsound::testcontrol::RenderAudio(2);
        IDirectSoundBuffer* pShot = MakeFilled(kFlags2D, kMono16, 2048);
        ASSERT_NE(nullptr, pShot);
        EXPECT_EQ(DS_OK, pShot->SetVolume(-600));
        EXPECT_EQ(DS_OK, pShot->Play(0, 0, 0));
        EXPECT_EQ(DS_OK, pRing->SetPan(300));
        // The shot holds about 23 ms of sound and is let go right after Play, so buffers are
        // deleted while the worker is locking the ring.
        pShot->Release();
    }
    bRun = false;
    // The worker uses pRing and locals of this test by reference, so it must have ended before the
    // ring is released.
    worker.join();
    // 0.6 s of a 0.21 s ring.
    EXPECT_GE(iWrapsSeen.load(), 1);
    EXPECT_TRUE(Playing(pRing));
    pRing->Release();
}

}
}
