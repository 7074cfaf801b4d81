/*
 * Builds a career profile in memory and stores it, encoded, as a numbered slot file. A test can
 * change the returned profile before writing it out.
 */
#pragma once
// Writes a profile slot file a race can start with: a used career owning its first truck.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/ProfileMgr.h"

namespace testsupport {

inline strProfile RaceProfile(int32_t money = 1000) {
    strProfile p;
    p.bUsed = 1;
    p.szName[0] = 'T';
    p.iMoney = money;
    p.iDifficulty = 0;
    for (float& t : p.fBestTime) t = NO_BEST_TIME;
    // Every truck gets its own index as model, plus gearing and colour, though only the first is
    // owned.
    for (int i = 0; i < PROFILE_TRUCKS; ++i) {
        p.Trucks[i].iModel = i;
        p.Trucks[i].fFinalDrive = 0.9f;
        p.Trucks[i].fColour[0] = 0.8f;
        p.Trucks[i].fColour[1] = 0.3f;
        p.Trucks[i].fColour[2] = 0.1f;
    }
    // These three agree: truck 0 is owned, counted and current.
    p.bOwned[0] = 1;
    p.iTrucksOwned = 1;
    p.iCurrentTruck = 0;
    return p;
}

// "save/<slot>.prf" under the directory.
inline void WriteProfileFile(const std::filesystem::path& dir, int slot, const strProfile& profile) {
    // The encoder gets only a pointer, so the buffer is sized in full beforehand.
    std::vector<uint8_t> bytes(PROFILE_FILE_SIZE);
    EncodeProfileFile(profile, bytes.data());
    std::filesystem::create_directories(dir / "save");
    std::ofstream out(dir / "save" / (std::to_string(slot) + ".prf"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}
