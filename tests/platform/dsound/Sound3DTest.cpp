// 3D buffers and the listener: left-handed positions turned into OpenAL's, distances, deferred
// settings committed together, muting beyond the maximum distance.
#include "DSoundTestHelpers.h"

namespace dsoundtest {
namespace {

// Sets positions, distances and listener values through the DirectSound 3D interfaces, then reads
// what arrived on the OpenAL side through ViewSource and ViewListener. Immediate settings are
// checked straight after the call, deferred ones before and after CommitDeferredSettings on the
// listener. The listener comes from the fixture as m_pListener, while each test creates its own
// buffers and releases both the 3D interface and the buffer.
const WAVEFORMATEX kMono16 = PcmFormat(22050, 1, 16);

void ExpectVector(float x, float y, float z, const float* v) {
    EXPECT_FLOAT_EQ(x, v[0]);
    EXPECT_FLOAT_EQ(y, v[1]);
    EXPECT_FLOAT_EQ(z, v[2]);
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so don't compile in a
// function that returns one; after a failure the caller still gets a view.
dsound::SourceView View(IDirectSoundBuffer* pBuffer) {
    dsound::SourceView view;
    EXPECT_TRUE(dsound::ViewSource(pBuffer, &view));
    return view;
}

TEST_F(DSoundTest, PositionsAndDistancesReachOpenAlWithZTurnedRound) {
    IDirectSoundBuffer* pBuffer = nullptr;
    ASSERT_EQ(DS_OK, Create(kFlags3D, kMono16, 4410, &pBuffer));
    IDirectSound3DBuffer* p3D = Query3D(pBuffer);
    ASSERT_NE(nullptr, p3D);
    // The source is placed in world coordinates, so moving the listener changes the distance
    // between them.
    EXPECT_FALSE(View(pBuffer).bRelative);

    ASSERT_EQ(DS_OK, p3D->SetPosition(1.0f, 2.0f, 3.0f, DS3D_IMMEDIATE));
    ASSERT_EQ(DS_OK, p3D->SetMinDistance(5.0f, DS3D_IMMEDIATE));
    ASSERT_EQ(DS_OK, p3D->SetMaxDistance(640.0f, DS3D_IMMEDIATE));
    dsound::SourceView view = View(pBuffer);
    ExpectVector(1.0f, 2.0f, -3.0f, view.position);
    // DirectSound's minimum distance becomes OpenAL's reference distance, the range within which
    // the sound isn't made quieter.
    EXPECT_FLOAT_EQ(5.0f, view.fReferenceDistance);
    EXPECT_FLOAT_EQ(640.0f, view.fMaxDistance);
    D3DVALUE fDistance = 0.0f;
    ASSERT_EQ(DS_OK, p3D->GetMaxDistance(&fDistance));
    EXPECT_FLOAT_EQ(640.0f, fDistance);
    // Zero is refused: OpenAL's distance formulas divide by the reference distance or scale with
    // it.
    EXPECT_EQ(DSERR_INVALIDPARAM, p3D->SetMinDistance(0.0f, DS3D_IMMEDIATE));

    ASSERT_EQ(DS_OK, m_pListener->SetPosition(-4.0f, 0.5f, 7.0f, DS3D_IMMEDIATE));
    // The first three numbers are the front vector, the last three the top. Both have their z
    // negated like a position, so a top of +z arrives as an up of -z.
    ASSERT_EQ(DS_OK, m_pListener->SetOrientation(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, DS3D_IMMEDIATE));
    dsound::ListenerView listener;
    ASSERT_TRUE(dsound::ViewListener(&listener));
    ExpectVector(-4.0f, 0.5f, -7.0f, listener.position);
    ExpectVector(1.0f, 0.0f, 0.0f, listener.at);
    ExpectVector(0.0f, 0.0f, -1.0f, listener.up);

    // Looking down the caller's +z is looking down OpenAL's -z.
    ASSERT_EQ(DS_OK, m_pListener->SetOrientation(0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, DS3D_IMMEDIATE));
    ASSERT_TRUE(dsound::ViewListener(&listener));
    ExpectVector(0.0f, 0.0f, -1.0f, listener.at);
    ExpectVector(0.0f, 1.0f, 0.0f, listener.up);
    p3D->Release();
    pBuffer->Release();
}

TEST_F(DSoundTest, DeferredSettingsWaitForTheCommitAndTakeEffectTogether) {
    IDirectSoundBuffer* pBuffer = nullptr;
    ASSERT_EQ(DS_OK, Create(kFlags3D, kMono16, 4410, &pBuffer));
    IDirectSound3DBuffer* p3D = Query3D(pBuffer);
    ASSERT_NE(nullptr, p3D);
    // Every setting up to the commit is deferred, on the buffer and on the listener alike; one
    // immediate call among them would blur which step made a value audible.
    ASSERT_EQ(DS_OK, p3D->SetMode(DS3DMODE_NORMAL, DS3D_DEFERRED));
    ASSERT_EQ(DS_OK, p3D->SetPosition(10.0f, 0.0f, 20.0f, DS3D_DEFERRED));
    ASSERT_EQ(DS_OK, p3D->SetMaxDistance(50.0f, DS3D_DEFERRED));
    ASSERT_EQ(DS_OK, m_pListener->SetPosition(0.0f, 0.0f, 5.0f, DS3D_DEFERRED));
    ASSERT_EQ(DS_OK, m_pListener->SetRolloffFactor(0.4f, DS3D_DEFERRED));
    ASSERT_EQ(DS_OK, m_pListener->SetDistanceFactor(1.0f, DS3D_DEFERRED));

    // Read back as set, not yet heard.
    D3DVECTOR position{};
    ASSERT_EQ(DS_OK, p3D->GetPosition(&position));
    // The getter answers with the pending value, 20, while the source still stands at 0.
    EXPECT_FLOAT_EQ(20.0f, position.z);
    dsound::SourceView before = View(pBuffer);
    ExpectVector(0.0f, 0.0f, 0.0f, before.position);
    EXPECT_FLOAT_EQ(1.0f, before.fRolloffFactor);
    dsound::ListenerView listener;
    ASSERT_TRUE(dsound::ViewListener(&listener));
    ExpectVector(0.0f, 0.0f, 0.0f, listener.position);

    // One call on the listener applies what is waiting on the buffer as well as on the listener
    // itself.
    ASSERT_EQ(DS_OK, m_pListener->CommitDeferredSettings());
    dsound::SourceView after = View(pBuffer);
    ExpectVector(10.0f, 0.0f, -20.0f, after.position);
    EXPECT_FLOAT_EQ(50.0f, after.fMaxDistance);
    // The rolloff was set on the listener but is checked on the source, since OpenAL keeps this
    // factor per source.
    EXPECT_FLOAT_EQ(0.4f, after.fRolloffFactor);
    ASSERT_TRUE(dsound::ViewListener(&listener));
    ExpectVector(0.0f, 0.0f, -5.0f, listener.position);

    // 7 is neither DS3D_IMMEDIATE nor DS3D_DEFERRED, and 11 lies above DirectSound's largest
    // rolloff factor, 10.
    EXPECT_EQ(DSERR_INVALIDPARAM, p3D->SetPosition(0.0f, 0.0f, 0.0f, 7));
    EXPECT_EQ(DSERR_INVALIDPARAM, m_pListener->SetRolloffFactor(11.0f, DS3D_IMMEDIATE));
    p3D->Release();
    pBuffer->Release();
}

TEST_F(DSoundTest, MuteAtMaxDistanceSilencesOnlyBeyondTheRange) {
    IDirectSoundBuffer* pMuting = nullptr;
    IDirectSoundBuffer* pPlain = nullptr;
    ASSERT_EQ(DS_OK, Create(kFlags3D, kMono16, 4410, &pMuting));
    // The flags are spelled out to leave out muting at the maximum distance, so this buffer serves
    // as the comparison.
    ASSERT_EQ(DS_OK, Create(DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME, kMono16, 4410, &pPlain));
    IDirectSound3DBuffer* pMuting3D = Query3D(pMuting);
    IDirectSound3DBuffer* pPlain3D = Query3D(pPlain);
    ASSERT_TRUE(pMuting3D && pPlain3D);
    ASSERT_EQ(DS_OK, pMuting->SetVolume(-600));
    for (IDirectSound3DBuffer* p : {pMuting3D, pPlain3D}) {
        ASSERT_EQ(DS_OK, p->SetMaxDistance(10.0f, DS3D_DEFERRED));
        ASSERT_EQ(DS_OK, p->SetPosition(0.0f, 0.0f, 9.0f, DS3D_DEFERRED));
    }
    ASSERT_EQ(DS_OK, m_pListener->CommitDeferredSettings());
    // Volume is in hundredths of a decibel: -600 is -6 dB, and 10^(-6/20) = 0.50119. At distance 9
    // of 10 the gain holds the volume alone.
    EXPECT_NEAR(0.50119f, View(pMuting).fGain, 1e-4f);

    ASSERT_EQ(DS_OK, pMuting3D->SetPosition(0.0f, 0.0f, 11.0f, DS3D_DEFERRED));
    ASSERT_EQ(DS_OK, pPlain3D->SetPosition(0.0f, 0.0f, 11.0f, DS3D_DEFERRED));
    ASSERT_EQ(DS_OK, m_pListener->CommitDeferredSettings());
    // At distance 11 the muting buffer gets a gain of exactly 0, while the other keeps the full
    // 1.0, as no volume was set on it.
    EXPECT_EQ(0.0f, View(pMuting).fGain);
    EXPECT_FLOAT_EQ(1.0f, View(pPlain).fGain);

    // The listener coming closer brings the sound back at its own volume.
    ASSERT_EQ(DS_OK, m_pListener->SetPosition(0.0f, 0.0f, 3.0f, DS3D_IMMEDIATE));
    // The distance is now 11 - 3 = 8, inside the range of 10. No call touched the buffer, so a
    // listener move alone has to work out the muting again, and the volume must have been kept
    // apart from the muted gain.
    EXPECT_NEAR(0.50119f, View(pMuting).fGain, 1e-4f);
    ASSERT_EQ(DS_OK, m_pListener->SetPosition(0.0f, 0.0f, 0.0f, DS3D_IMMEDIATE));
    pMuting3D->Release();
    pPlain3D->Release();
    pMuting->Release();
    pPlain->Release();
}

}
}
