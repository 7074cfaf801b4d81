/*
 * Keeps the player's careers in memory and moves them to and from fixed-size binary save files.
 * The bytes pass through a small writer or reader that walks the fields in one set order, so the
 * encoding and decoding functions must change together. A slot whose file is missing or refused
 * gets a fresh, unused profile in memory. The current profile pointer points into the slot array
 * and the current truck pointer into that profile, so the truck pointer is worked out again after
 * a slot is replaced or another one is selected.
 */
#include "game/ProfileMgr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "core/Console.h"
#include "core/Helpers.h"
#include "core/TextMgr.h"
#include "platform/win32/Win32Files.h"

// LoadAll writes these same gearbox values again, so a change made here alone lasts just until the
// profiles are loaded.
int32_t g_iHighestGear = 4;
float g_fShiftDelay = 0.1f;
float g_fGearRatios[GEAR_RATIOS] = {2.9f, 0.0f, 4.0f, 2.4f, 1.6f, 1.2f, 0.0f};

namespace {

const int32_t kNewMoney = 50000;
// Prices by model number, used by NewProfile when the price script can't be opened.
const int32_t kPrices[PROFILE_TRUCKS] = {19000, 19000, 28400, 44999, 46999};
const float kUnused2120 = 37500.0f;
const char kPricesFile[] = "scripts\\cn.txt";
const char kHudIcon[] = "hud_car_ja.tga";

struct TruckModel {
    const char* body;
    const char* steeringWheel;
    const char* horn;
    const char* engineStart;
    const char* engineIdle;
    float finalDrive;
    float unused2128;
    float unused2132;
};

// The row number is the iModel stored in save files, so reordering the rows would give existing
// saves another truck's files.
const TruckModel kModels[PROFILE_TRUCKS] = {
    {"prefabs\\samochody\\beetwin6600_nocenter.X", "prefabs\\samochody\\beetwin6600_kierownica.x", "sounds\\horn1.wav",
     "sounds\\engine_start01.wav", "sounds\\engine_idle02.wav", 0.9f, 0.9f, 1.2f},
    {"prefabs\\samochody\\cracktr30_nocenter.X", "prefabs\\samochody\\cracktr30_kierownica.x", "sounds\\horn2.wav",
     "sounds\\engine_start02.wav", "sounds\\engine_idle02.wav", 0.86f, 0.9f, 3.0f},
    {"prefabs\\samochody\\crackmarble_nocenter.X", "prefabs\\samochody\\crackmarble_kierownica.x", "sounds\\horn3.wav",
     "sounds\\engine_start03.wav", "sounds\\engine_idle04.wav", 0.8f, 0.8f, 3.4f},
    {"prefabs\\samochody\\ken-ward700_nocenter.X", "prefabs\\samochody\\ken-ward700_kierownica.x", "sounds\\horn4.wav",
     "sounds\\engine_start04.wav", "sounds\\engine_idle04.wav", 0.75f, 0.6f, 4.0f},
    {"prefabs\\samochody\\cargomovercv300_nocenter.X", "prefabs\\samochody\\cargomovercv300_kierownica.x",
     "sounds\\horn5.wav", "sounds\\engine_start05.wav", "sounds\\engine_idle04.wav", 0.7f, 0.6f, 4.0f},
};

// The files of a truck record follow from its model alone.
void SetModelFiles(strTruck& t) {
    // The index isn't checked here. DecodeTruck calls this only while the reader is still ok, and
    // NewProfile passes its own loop index.
    const TruckModel& m = kModels[t.iModel];
    BoundedCopy(t.szModelFile, sizeof t.szModelFile, m.body);
    BoundedCopy(t.szSteeringWheelFile, sizeof t.szSteeringWheelFile, m.steeringWheel);
    for (auto& icon : t.szHudIcons) BoundedCopy(icon, sizeof icon, kHudIcon);
    BoundedCopy(t.szHornSound, sizeof t.szHornSound, m.horn);
    BoundedCopy(t.szEngineStartSound, sizeof t.szEngineStartSound, m.engineStart);
    BoundedCopy(t.szEngineIdleSound, sizeof t.szEngineIdleSound, m.engineIdle);
}

// Appends to a buffer owned by the caller and has no end check, so the buffer must hold the whole
// output before the first write.
class Writer {
public:
    explicit Writer(uint8_t* out) : m_p(out) {}
    void Bytes(const void* data, size_t n) {
        std::memcpy(m_p, data, n);
        m_p += n;
    }
    void U8(uint8_t v) { *m_p++ = v; }
    void I32(int32_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        // Low byte first on any machine: 50000 is 0xC350 and goes out as 50 C3 00 00.
        for (int i = 0; i < 4; ++i) *m_p++ = static_cast<uint8_t>(u >> (8 * i));
    }
    void F32(float v) {
        int32_t i;
        // The bits are copied rather than converted, so the float keeps its exact value and shares
        // the byte order of I32.
        std::memcpy(&i, &v, 4);
        I32(i);
    }
    void Zeros(size_t n) {
        std::memset(m_p, 0, n);
        m_p += n;
    }

private:
    uint8_t* m_p;
};

// Reads fields in order; every check that fails marks the whole read bad.
class Reader {
public:
    explicit Reader(const uint8_t* in) : m_p(in) {}
    // Starts true and can only turn false. A failed check doesn't stop the reading, so a caller
    // tests this before it uses a value as an index or keeps the result.
    bool ok = true;
    void Text(char* out, size_t n) {
        std::memcpy(out, m_p, n);
        m_p += n;
        // A text that fills its field without a terminator is refused, since later string calls
        // would run past the field.
        if (!std::memchr(out, 0, n)) ok = false;
    }
    uint8_t Flag() {
        const uint8_t v = *m_p++;
        if (v > 1) ok = false;
        return v;
    }
    int32_t I32() {
        uint32_t u = 0;
        // Built in an unsigned value because shifting a byte into the top bit of a signed one
        // would overflow.
        for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(*m_p++) << (8 * i);
        return static_cast<int32_t>(u);
    }
    int32_t I32In(int32_t lo, int32_t hi) {
        const int32_t v = I32();
        if (v < lo || v > hi) ok = false;
        // The value comes back even when it is out of range; the flag is the sole sign of it.
        return v;
    }
    float F32() {
        const int32_t i = I32();
        float v;
        std::memcpy(&v, &i, 4);
        if (!std::isfinite(v)) ok = false;
        return v;
    }
    float F32In(float lo, float hi) {
        const float v = F32();
        // Written as a negation so that NaN, which fails both comparisons, is refused as well.
        if (!(v >= lo && v <= hi)) ok = false;
        return v;
    }
    void Bytes(void* out, size_t n) {
        std::memcpy(out, m_p, n);
        m_p += n;
    }
    void Skip(size_t n) { m_p += n; }

private:
    const uint8_t* m_p;
};

int CountOwned(const strProfile& p) {
    int n = 0;
    for (uint8_t owned : p.bOwned) n += owned ? 1 : 0;
    return n;
}

// Fields go out one by one, so struct padding stays out of the file. Those before iPrice take 2116
// bytes, which puts fUnused2120 at offset 2120 and the end of the record at 2200,
// TRUCK_RECORD_SIZE.
void EncodeTruck(Writer& w, const strTruck& t) {
    w.I32(t.iModel);
    w.Bytes(t.szName, sizeof t.szName);
    w.Bytes(t.szModelFile, sizeof t.szModelFile);
    w.Bytes(t.szSteeringWheelFile, sizeof t.szSteeringWheelFile);
    w.Bytes(t.szHudIcons, sizeof t.szHudIcons);
    w.Bytes(t.szHornSound, sizeof t.szHornSound);
    w.Bytes(t.szEngineStartSound, sizeof t.szEngineStartSound);
    w.Bytes(t.szEngineIdleSound, sizeof t.szEngineIdleSound);
    w.I32(t.iPrice);
    w.F32(t.fUnused2120);
    w.F32(t.fFinalDrive);
    w.F32(t.fUnused2128);
    w.F32(t.fUnused2132);
    w.I32(t.iEngineLevel);
    w.I32(t.iSuspensionLevel);
    w.I32(t.iBrakeLevel);
    w.I32(t.iSkin);
    for (float d : t.fDamage) w.F32(d);
    w.F32(t.fN2O);
    for (float c : t.fColour) w.F32(c);
}

void DecodeTruck(Reader& r, strTruck& t) {
    t.iModel = r.I32In(0, PROFILE_TRUCKS - 1);
    r.Text(t.szName, sizeof t.szName);
    // The stored file names are never used: they are rebuilt from the model.
    r.Skip(sizeof t.szModelFile + sizeof t.szSteeringWheelFile + sizeof t.szHudIcons + sizeof t.szHornSound +
           sizeof t.szEngineStartSound + sizeof t.szEngineIdleSound);
    t.iPrice = r.I32();
    t.fUnused2120 = r.F32();
    t.fFinalDrive = r.F32In(0.0f, 100.0f);
    t.fUnused2128 = r.F32();
    t.fUnused2132 = r.F32();
    t.iEngineLevel = r.I32In(0, TRUCK_MAX_LEVEL);
    t.iSuspensionLevel = r.I32In(0, TRUCK_MAX_LEVEL);
    t.iBrakeLevel = r.I32In(0, TRUCK_MAX_LEVEL);
    t.iSkin = r.I32In(0, TRUCK_SKINS - 1);
    for (float& d : t.fDamage) d = r.F32In(0.0f, 1.0f);
    t.fN2O = r.F32In(0.0f, 1.0f);
    for (float& c : t.fColour) c = r.F32In(0.0f, 1.0f);
    // With a bad model number SetModelFiles would index past the model table, so it runs only if
    // nothing has failed up to here.
    if (r.ok) SetModelFiles(t);
}

bool ValidSlot(int slot) { return slot >= 0 && slot < MAX_PROFILES; }

void ProfileFileName(int slot, char* out, size_t size) { std::snprintf(out, size, "save\\%i.prf", slot); }

}  // namespace

// The buffer must hold PROFILE_FILE_SIZE bytes: 4 for the version and 11784 for the record, of
// which the five trucks take 11000.
void EncodeProfileFile(const strProfile& p, uint8_t* out) {
    Writer w(out);
    w.I32(PROFILE_VERSION);
    w.U8(p.bUsed);
    w.Bytes(p.szName, sizeof p.szName);
    for (int32_t v : p.iBestPlace) w.I32(v);
    for (float v : p.fBestTime) w.F32(v);
    w.Bytes(p.bRaceDone, sizeof p.bRaceDone);
    w.Bytes(p.bRaceDonePoints, sizeof p.bRaceDonePoints);
    w.I32(p.iMoney);
    w.I32(p.iDifficulty);
    w.I32(p.iCity);
    w.I32(CountOwned(p));  // always the count of the owned flags
    for (const strTruck& t : p.Trucks) EncodeTruck(w, t);
    w.Bytes(p.bOwned, sizeof p.bOwned);
    // Fills the five owned flags up to eight bytes, so iCurrentTruck starts at record offset
    // 11660. The decoder skips the same three.
    w.Zeros(3);
    w.I32(p.iCurrentTruck);
    w.I32(p.iWrecked);
    for (int32_t v : p.iWreckedPerTruck) w.I32(v);
    w.Bytes(p.Achievements, sizeof p.Achievements);
}

bool DecodeProfileFile(const uint8_t* bytes, size_t size, strProfile* out) {
    // The reader has no end check of its own; this exact size is what keeps its reads inside the
    // buffer.
    if (!bytes || size != PROFILE_FILE_SIZE) return false;
    Reader r(bytes);
    if (r.I32() != PROFILE_VERSION) return false;
    strProfile p;
    p.bUsed = r.Flag();
    r.Text(p.szName, sizeof p.szName);
    for (int32_t& v : p.iBestPlace) v = r.I32In(0, 3);
    for (float& v : p.fBestTime) v = r.F32In(0.0f, std::numeric_limits<float>::max());
    for (uint8_t& v : p.bRaceDone) v = r.Flag();
    for (uint8_t& v : p.bRaceDonePoints) v = r.Flag();
    p.iMoney = r.I32();
    // -1 is allowed because NewProfile stores it as the starting difficulty.
    p.iDifficulty = r.I32In(-1, 2);
    p.iCity = r.I32In(0, 2);
    // Still has to be read, or the trucks after it would be decoded four bytes too early.
    r.I32();  // the owned count is recomputed
    for (strTruck& t : p.Trucks) DecodeTruck(r, t);
    for (uint8_t& v : p.bOwned) v = r.Flag();
    r.Skip(3);
    p.iCurrentTruck = r.I32In(-1, PROFILE_TRUCKS - 1);
    p.iWrecked = r.I32In(0, std::numeric_limits<int32_t>::max());
    for (int32_t& v : p.iWreckedPerTruck) v = r.I32In(0, std::numeric_limits<int32_t>::max());
    r.Bytes(p.Achievements, sizeof p.Achievements);
    if (!r.ok) return false;
    p.iTrucksOwned = CountOwned(p);
    *out = p;
    return true;
}

// The result points into the profile passed in, so it shows another truck's data or goes stale
// once that profile is overwritten or moved.
strTruck* CurrentTruck(strProfile* profile) {
    if (!profile || profile->iCurrentTruck < 0 || profile->iCurrentTruck >= PROFILE_TRUCKS) return nullptr;
    return &profile->Trucks[profile->iCurrentTruck];
}

CProfileMgr::CProfileMgr() {
    m_iCurrentSlot = 0;
    // Slot 0 is the target from the start although nothing is selected; its truck pointer is null,
    // as a default profile has current truck -1.
    m_pProfile = &m_Profiles[0];
    m_bSelected = false;
    RefreshCurrentTruck();
}

void CProfileMgr::RefreshCurrentTruck() { m_pTruck = CurrentTruck(m_pProfile); }

void CProfileMgr::SaveProfile(int slot) {
    if (!ValidSlot(slot)) return;
    char name[32];
    ProfileFileName(slot, name, sizeof name);
    const strProfile& p = m_Profiles[slot];
    if (!p.bUsed) {
        // An unused slot must have no file, or the old career would come back at the next load.
        DeleteFile(name);
        return;
    }
    // The result is ignored because the call also fails when the directory is already there.
    CreateDirectory("save", nullptr);
    std::vector<uint8_t> bytes(PROFILE_FILE_SIZE);
    EncodeProfileFile(p, bytes.data());
    if (!WriteFileAtomically(name, bytes.data(), bytes.size())) Console.Print_ss("Can't write file ", name);
}

CProfileMgr::LoadResult CProfileMgr::LoadProfile(int slot) {
    if (!ValidSlot(slot)) return LOAD_INVALID;
    char name[32];
    ProfileFileName(slot, name, sizeof name);
    FILE* f = FileOpen(name, "rb");
    if (!f) {
        NewProfile(slot);
        return LOAD_MISSING;
    }
    // One byte more than a profile file holds, so a long file is seen as such.
    std::vector<uint8_t> bytes(PROFILE_FILE_SIZE + 1);
    // A short file gives fewer bytes than PROFILE_FILE_SIZE and a long one gives 11789, so both
    // fail the size test in the decoder.
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (!DecodeProfileFile(bytes.data(), got, &m_Profiles[slot])) {
        Console.Print_ss("Profile file is damaged and left as it is: ", name);
        NewProfile(slot);
        return LOAD_INVALID;
    }
    // The slot keeps its address, but the loaded profile may name another current truck or none.
    if (m_pProfile == &m_Profiles[slot]) RefreshCurrentTruck();
    return LOAD_OK;
}

// Leaves bUsed at 0: until a caller sets it, SaveProfile deletes the slot's file and SelectProfile
// refuses the slot.
void CProfileMgr::NewProfile(int slot) {
    if (!ValidSlot(slot)) return;
    strProfile p;
    p.iMoney = kNewMoney;
    p.iDifficulty = -1;
    p.iCurrentTruck = -1;
    for (float& t : p.fBestTime) t = NO_BEST_TIME;
    int32_t prices[PROFILE_TRUCKS];
    std::memcpy(prices, kPrices, sizeof prices);
    if (FILE* f = FileOpen(kPricesFile, "rt")) {
        // One line per price, in model order. A line that doesn't begin with a number counts as 0.
        for (int32_t& price : prices) {
            char line[256] = {};
            ReadScriptLine(f, line, sizeof line - 1);
            price = static_cast<int32_t>(std::strtol(line, nullptr, 10));
        }
        std::fclose(f);
    }
    for (int i = 0; i < PROFILE_TRUCKS; ++i) {
        strTruck& t = p.Trucks[i];
        t.iModel = i;
        char key[8];
        std::snprintf(key, sizeof key, ">S%i", i);
        BoundedCopy(t.szName, sizeof t.szName, TextMgr.GetText(key));
        SetModelFiles(t);
        t.iPrice = prices[i];
        t.fUnused2120 = kUnused2120;
        t.fFinalDrive = kModels[i].finalDrive;
        t.fUnused2128 = kModels[i].unused2128;
        t.fUnused2132 = kModels[i].unused2132;
    }
    m_Profiles[slot] = p;
    if (m_pProfile == &m_Profiles[slot]) RefreshCurrentTruck();
}

// The fresh profile is unused, so the save step here removes the slot's file.
void CProfileMgr::ResetProfile(int slot) {
    if (!ValidSlot(slot)) return;
    NewProfile(slot);
    SaveProfile(slot);
}

void CProfileMgr::SelectProfile(int slot) {
    if (!ValidSlot(slot)) return;
    // Selecting an unused slot clears the selection but leaves m_pProfile and m_pTruck on the
    // earlier profile. The slot number -1 makes ReloadCurrentProfile do nothing.
    m_iCurrentSlot = -1;
    m_bSelected = false;
    if (!m_Profiles[slot].bUsed) return;
    m_iCurrentSlot = slot;
    m_pProfile = &m_Profiles[slot];
    m_bSelected = true;
    RefreshCurrentTruck();
    CountOwnedTrucks();
}

void CProfileMgr::ReloadCurrentProfile() {
    if (!ValidSlot(m_iCurrentSlot)) return;
    // A missing or damaged file keeps the profile in memory as it is.
    const strProfile kept = m_Profiles[m_iCurrentSlot];
    if (LoadProfile(m_iCurrentSlot) != LOAD_OK) m_Profiles[m_iCurrentSlot] = kept;
    // After a failed load LoadProfile has set the truck pointer from the fresh profile, so it must
    // be worked out again from the restored one.
    RefreshCurrentTruck();
}

void CProfileMgr::CountOwnedTrucks() {
    if (m_pProfile) m_pProfile->iTrucksOwned = CountOwned(*m_pProfile);
}

// Slots with a damaged file aren't saved: they now hold an unused profile, and saving that would
// delete the file.
void CProfileMgr::LoadAll() {
    for (int slot = 0; slot < MAX_PROFILES; ++slot)
        if (LoadProfile(slot) != LOAD_INVALID) SaveProfile(slot);
    RefreshCurrentTruck();
    g_iHighestGear = 4;
    g_fShiftDelay = 0.1f;
    const float ratios[GEAR_RATIOS] = {2.9f, 0.0f, 4.0f, 2.4f, 1.6f, 1.2f, 0.0f};
    std::memcpy(g_fGearRatios, ratios, sizeof ratios);
    m_szAchievementPopup[0] = '\0';
    m_fAchievementPopupTime = 0.0f;
}

void CProfileMgr::OnEnterWorld() {
    m_iWreckedInWorld = 0;
    m_fAchievementPopupTime = 0.0f;
    m_szAchievementPopup[0] = '\0';
}

void CProfileMgr::AddMoney(int32_t amount) {
    if (!m_pProfile) return;
    // Summed in 64 bits so that it can't overflow: 2147483600 plus 100 becomes 2147483700 and is
    // cut to 2147483647.
    const int64_t sum = static_cast<int64_t>(m_pProfile->iMoney) + amount;
    const int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    m_pProfile->iMoney = static_cast<int32_t>(sum < lo ? lo : (sum > hi ? hi : sum));
}
