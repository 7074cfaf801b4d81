/*
 * Loads key-framed animations from binary files and samples them at a layer's time. Each track is
 * tied by node name to a link field in one list shared by all animations, and Evaluate writes the
 * sampled translation, rotation, scale and matrix there for the skeleton to read. A later
 * evaluation overwrites the fields it has tracks for, so results must be picked up before the next
 * one. Tracks keep plain pointers to the fields, so FreeLinkFields may run only when no loaded
 * animation will be evaluated again.
 */
#include "characters/SkinMeshAnimation.h"

#include "characters/SkinAllocation.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "core/Debug.h"
#include "core/Helpers.h"
#include "platform/win32/Win32Files.h"

namespace {

const float DEGREES_TO_RADIANS = 3.1415927f / 180.0f;
// Name, three defaults and three counts: the least a track takes in a file.
const long TRACK_HEADER_BYTES = SKIN_NAME_SIZE + 12 + 16 + 12 + 12;

// The file's bytes from the current position, never read past the end.
class BinReader {
public:
    // Finds the remaining length by seeking to the end, then returns to where the file stood, so
    // reading continues from the same place.
    explicit BinReader(FILE* f) : m_pFile(f) {
        const long at = std::ftell(f);
        std::fseek(f, 0, SEEK_END);
        m_iLeft = std::ftell(f) - at;
        std::fseek(f, at, SEEK_SET);
    }
    bool Read(void* out, long n) {
        // A request larger than what is left fails without reading. The remainder shrinks only
        // after a complete read.
        if (n < 0 || n > m_iLeft || std::fread(out, 1, static_cast<size_t>(n), m_pFile) != static_cast<size_t>(n))
            return false;
        m_iLeft -= n;
        return true;
    }
    bool Int(int32_t* out) { return Read(out, 4); }
    bool Double(double* out) { return Read(out, 8); }
    long Left() const { return m_iLeft; }

private:
    FILE* m_pFile;
    long m_iLeft;
};

template <typename T>
bool ReadArray(BinReader* r, int32_t count, T** out, long itemBytes, const char* name) {
    // An empty array is a success and leaves the output pointer as it was.
    if (count <= 0) return true;
    // The product is formed in 64 bits, since a count from the file could overflow a 32-bit long:
    // 300,000,000 items of 16 bytes are 4.8 billion. Once it is known to fit the file, the plain
    // product below is small enough.
    if (static_cast<long long>(count) * itemBytes > r->Left()) return false;
    *out = NewSkinArray<T>(static_cast<size_t>(count), name);
    // The array is stored in the track before it is filled, so after a short read FreeKeys still
    // finds it. The item size must match T, as it sets the bytes read while T sets the bytes
    // allocated.
    return *out && r->Read(*out, count * itemBytes);
}

// The interval of key times around the key time a, found from an estimate (see Evaluate).
int FindKey(const float* t, int n, float a, int* next) {
    int i = 0;
    // When the first and last times are equal, the estimate would divide by zero, so the search
    // starts at key 0. At least one key is required.
    if (t[n - 1] != t[0]) {
        // Key times from a file may be anything: an estimate that is no number or out of range is clamped.
        const double e = (static_cast<double>(a) - t[0]) / (static_cast<double>(t[n - 1]) - t[0]) * (n - 1);
        i = e >= n ? n - 1 : e > 0 ? static_cast<int>(e) : 0;
    }
    // The estimate may miss when keys are uneven, so the search walks towards a. With times 0, 1,
    // 2, 30 and a = 15 it starts at key 1, steps up once and returns keys 2 and 3.
    const int step = t[i] < a ? 1 : -1;
    // The first pass walks from the estimate; the second scans from key 0, for times that are out
    // of order or a walk that ran off the front.
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = pass == 0 ? i : 0; k >= 0 && k < n; k += pass == 0 ? step : 1) {
            const int j = std::min(k + 1, n - 1);
            // The last key has no successor, so it is paired with itself and ends the search.
            // Fraction recognises that pair.
            if ((t[k] <= a && a <= t[j]) || k == j) {
                *next = j;
                return k;
            }
        }
    }
    *next = n - 1;
    return n - 1;
}

// Returns -1 when there is nothing to interpolate, and callers then take key i as it is. Otherwise
// it is the position between the keys: times 10 and 20 with a = 14 give 0.4.
float Fraction(const float* t, int i, int j, float a) {
    return (i == j || t[j] == t[i]) ? -1.0f : (a - t[i]) / (t[j] - t[i]);
}

}  // namespace

// Reads four consecutive words in the order pitch, yaw, roll, speed. The angles stay in degrees in
// the fields and are converted only for the matrix, whose function takes yaw first.
void strStandardParams::ReadFromWords(const char* line, int firstWord) {
    float values[4] = {0, 0, 0, 0};
    for (int w = 0; w < 4; ++w) {
        char word[64];
        CopyWord(word, sizeof word, FindWord(line, firstWord + w, 2000, WB_SPACE));
        values[w] = TextToFloat(word);
    }
    fPitch = values[0];
    fYaw = values[1];
    fRoll = values[2];
    dSpeed = values[3];
    D3DXMatrixRotationYawPitchRoll(&mRotation, fYaw * DEGREES_TO_RADIANS, fPitch * DEGREES_TO_RADIANS,
                                   fRoll * DEGREES_TO_RADIANS);
}

strSkinMeshAnimation* NewSkinMeshAnimation() {
    Debug.AddAllocation("strSkinMeshAnimation");
    return new strSkinMeshAnimation;
}

void DeleteSkinMeshAnimation(strSkinMeshAnimation* animation) {
    if (!animation) return;
    // The keys go first, while the structure that points to them still exists.
    SkinMeshAnimation.FreeKeys(animation);
    delete animation;
    Debug.RemoveAllocation("strSkinMeshAnimation");
}

bool ESkinMeshAnimation::Load_Animation_From_Bin_File(const char* path, strSkinMeshAnimation* animation) {
    if (!animation) return false;
    // Any tracks already held would be lost here without being freed, so the animation passed in
    // must own none.
    animation->pTracks = nullptr;
    animation->iNumTracks = 0;
    animation->Params.dSpeed = 1.0;
    animation->Params.fPitch = animation->Params.fYaw = animation->Params.fRoll = 0.0f;
    if (!path) return false;
    FILE* f = FileOpen(path, "rb");
    if (!f) return false;
    BinReader r(f);
    char magic[5] = {};
    int32_t version = 0, tracks = 0;
    // Closes the file as well as printing the reason, so a refusal needs no further clean-up
    // before returning.
    auto refuse = [&](const char* why) {
        std::fclose(f);
        char line[1400];
        std::snprintf(line, sizeof line, "ERROR in ESkinMeshAnimation::Load_Animation_From_Bin_File(): %s, AnimFile=%s",
                      why, path);
        Console.Print(line);
        return false;
    };
    if (!r.Read(magic, 4) || StrCmpNoCase(magic, "BINA") != 0) return refuse("File is not BIN animation!");
    if (!r.Int(&version) || version != BIN_ANIMATION_VERSION) return refuse("Wrong version of file format!");
    // A count the file cannot hold is refused before anything is allocated for it.
    const bool counted = r.Int(&tracks);
    // The 16 bytes are the two doubles that come before the tracks. With 16 + 2 *
    // TRACK_HEADER_BYTES bytes left, a count of 3 is refused.
    if (!counted || tracks <= 0 || tracks > (r.Left() - 16) / TRACK_HEADER_BYTES) {
        std::fclose(f);
        // A count of zero that was really read is a valid, empty animation; a missing, negative or
        // too large count is a failure.
        return counted && tracks == 0;
    }
    animation->pTracks = NewSkinArray<tNodeAnim>(static_cast<size_t>(tracks), "tNodeAnim");
    if (!animation->pTracks) {
        std::fclose(f);
        return false;
    }
    animation->iNumTracks = tracks;
    animation->iBytesAllocated += static_cast<int32_t>(sizeof(tNodeAnim)) * tracks;
    // An infinite or undefined scale or duration is refused here, because Evaluate computes its
    // key time directly from both.
    bool ok = r.Double(&animation->dKeyTimeScale) && r.Double(&animation->dDuration) &&
              std::isfinite(animation->dKeyTimeScale) && std::isfinite(animation->dDuration);
    for (int32_t i = 0; ok && i < tracks; ++i) {
        tNodeAnim& t = animation->pTracks[i];
        ok = r.Read(t.szName, SKIN_NAME_SIZE);
        if (!ok) break;
        // The name fills a fixed block that may lack a terminator, so one is forced before the
        // name is used as a string.
        t.szName[SKIN_NAME_SIZE - 1] = '\0';
        // Tracks for the same node share one field, also across different animations, because the
        // lookup goes by name.
        GetLinkField(t.szName, &t.pLinkField);
        ok = r.Read(&t.vDefaultTranslation.x, 12) && r.Read(&t.qDefaultRotation.x, 16) &&
             r.Read(&t.vDefaultScale.x, 12) && r.Int(&t.iNumTranslationKeys) && r.Int(&t.iNumRotationKeys) &&
             r.Int(&t.iNumScaleKeys) && t.iNumTranslationKeys >= 0 && t.iNumRotationKeys >= 0 && t.iNumScaleKeys >= 0;
        if (!ok) break;
        // A translation or scale key takes 4 bytes of time and 12 of data, a rotation key 4 and
        // 16. Counts of 10, 5 and 2 need 12 * 16 + 5 * 20 = 292 bytes.
        const long long need = (static_cast<long long>(t.iNumTranslationKeys) + t.iNumScaleKeys) * 16 +
                               static_cast<long long>(t.iNumRotationKeys) * 20;
        // The order follows the file: the three time arrays come first, then the three value
        // arrays. Reordering these calls would read the wrong bytes.
        ok = need <= r.Left() && ReadArray(&r, t.iNumTranslationKeys, &t.fTimeTranslation, 4, "fTimeTranslation") &&
             ReadArray(&r, t.iNumRotationKeys, &t.fTimeRotation, 4, "fTimeRotation") &&
             ReadArray(&r, t.iNumScaleKeys, &t.fTimeScale, 4, "fTimeScale") &&
             ReadArray(&r, t.iNumTranslationKeys, &t.vTranslation, 12, "vTranslation") &&
             ReadArray(&r, t.iNumRotationKeys, &t.qRotation, 16, "qRotation") &&
             ReadArray(&r, t.iNumScaleKeys, &t.vScale, 12, "vScale");
        if (ok) animation->iBytesAllocated += static_cast<int32_t>(need);
    }
    std::fclose(f);
    if (!ok) {
        // A file that ends early or holds impossible counts keeps nothing.
        FreeKeys(animation);
        return false;
    }
    return true;
}

void ESkinMeshAnimation::Evaluate(const strSkinMeshAnimation* animation, ESkinMeshAnimLayer* layer) {
    if (!animation || !layer) return;
    double t = layer->dTime;
    const double duration = animation->dDuration;
    if (layer->bLoop) {
        // Removes whole loops: a time of 7.5 with a duration of 2 drops 3 loops and leaves 1.5.
        // With a duration of zero nothing is removed, and the check below brings the time to 0.
        const double n = duration > 0 ? std::trunc(t / duration) : 0.0;
        t -= n * duration;
        if (t > duration) t = duration;
    } else if (t > duration) {
        // Past its end, an animation that does not loop holds its last moment. The flag is cleared
        // again if the time is set back; a looping layer leaves it alone.
        layer->bFinished = true;
        t = duration;
    } else {
        layer->bFinished = false;
    }
    // Turns the layer's time into the unit of the key times: 0.5 with a scale of 4800 looks up
    // 2400.
    const float a = static_cast<float>(t * animation->dKeyTimeScale);
    for (int32_t i = 0; i < animation->iNumTracks; ++i) {
        const tNodeAnim& track = animation->pTracks[i];
        strLinkField* field = track.pLinkField;
        if (!field) continue;
        // Layers 1 to 3 use masks 0 to 2 and write only the nodes they are allowed to move. Layer
        // 0 has no mask and writes each linked track.
        if (layer->iLayer >= 1 && layer->iLayer <= 3 && !field->bLayerMask[layer->iLayer - 1]) continue;
        // A component without keys keeps these rest values, so the field is always written whole
        // and nothing from an earlier evaluation remains in it.
        D3DXVECTOR3 translation(0, 0, 0), scale(1, 1, 1);
        D3DXQUATERNION rotation(0, 0, 0, 1);
        int j = 0, k = 0;
        if (track.iNumTranslationKeys > 0 && track.fTimeTranslation && track.vTranslation) {
            k = FindKey(track.fTimeTranslation, track.iNumTranslationKeys, a, &j);
            const float f = Fraction(track.fTimeTranslation, k, j, a);
            translation = f < 0 ? track.vTranslation[k]
                                : track.vTranslation[k] + (track.vTranslation[j] - track.vTranslation[k]) * f;
        }
        if (track.iNumRotationKeys > 0 && track.fTimeRotation && track.qRotation) {
            k = FindKey(track.fTimeRotation, track.iNumRotationKeys, a, &j);
            // Rotations are interpolated spherically, which keeps the quaternion at unit length;
            // blending its parts linearly would not.
            const float f = Fraction(track.fTimeRotation, k, j, a);
            if (f < 0)
                rotation = track.qRotation[k];
            else
                D3DXQuaternionSlerp(&rotation, &track.qRotation[k], &track.qRotation[j], f);
        }
        if (track.iNumScaleKeys > 0 && track.fTimeScale && track.vScale) {
            k = FindKey(track.fTimeScale, track.iNumScaleKeys, a, &j);
            const float f = Fraction(track.fTimeScale, k, j, a);
            scale = f < 0 ? track.vScale[k] : track.vScale[k] + (track.vScale[j] - track.vScale[k]) * f;
        }
        // The parts are stored beside the matrix because strSkinPose::Of copies them separately,
        // not from the matrix.
        field->vTranslation = translation;
        field->qRotation = rotation;
        field->vScale = scale;
        D3DXMatrixTransformation(&field->mMatrix, nullptr, nullptr, &scale, nullptr, &rotation, &translation);
    }
}

// Evaluate touches only fields that have a track, so this clears poses left behind by another
// animation. The layer masks are not changed.
void ESkinMeshAnimation::ResetLinkFields() {
    for (strLinkField* f = m_pLinkFields; f; f = f->pNext) {
        f->vTranslation = D3DXVECTOR3(0, 0, 0);
        f->qRotation = D3DXQUATERNION(0, 0, 0, 1);
        f->vScale = D3DXVECTOR3(1, 1, 1);
        D3DXMatrixIdentity(&f->mMatrix);
    }
}

bool ESkinMeshAnimation::FindLinkField(const char* name, strLinkField** out) const {
    if (!name || !out) return false;
    // Names match regardless of case. On a miss the output is left untouched, which is why
    // GetLinkField clears it beforehand.
    for (strLinkField* f = m_pLinkFields; f; f = f->pNext)
        if (StrCmpNoCase(f->szName, name) == 0) {
            *out = f;
            return true;
        }
    return false;
}

void ESkinMeshAnimation::GetLinkField(const char* name, strLinkField** out) {
    if (!out) return;
    *out = nullptr;
    if (!name) return;
    if (FindLinkField(name, out)) return;
    strLinkField* f = new strLinkField;
    Debug.AddAllocation("strLinkField");
    BoundedCopy(f->szName, sizeof f->szName, name);
    // New fields go to the front of the list. Existing ones do not move, so pointers already held
    // by tracks stay valid.
    f->pNext = m_pLinkFields;
    m_pLinkFields = f;
    *out = f;
}

// Frees the tracks and their keys but not the link fields, which other animations may still use.
// The loader also calls it for a partly read file.
void ESkinMeshAnimation::FreeKeys(strSkinMeshAnimation* animation) {
    if (!animation || !animation->pTracks) return;
    for (int32_t i = 0; i < animation->iNumTracks; ++i) {
        tNodeAnim& t = animation->pTracks[i];
        FreeSkinArray(&t.fTimeTranslation, "fTimeTranslation");
        FreeSkinArray(&t.fTimeRotation, "fTimeRotation");
        FreeSkinArray(&t.fTimeScale, "fTimeScale");
        FreeSkinArray(&t.vTranslation, "vTranslation");
        FreeSkinArray(&t.qRotation, "qRotation");
        FreeSkinArray(&t.vScale, "vScale");
    }
    FreeSkinArray(&animation->pTracks, "tNodeAnim");
    animation->iNumTracks = 0;
    animation->szName[0] = '\0';
}

void ESkinMeshAnimation::FreeLinkFields() {
    while (m_pLinkFields) {
        // The next pointer has to be read before its field is deleted. When the loop ends the list
        // head is null, so GetLinkField can start a new list.
        strLinkField* next = m_pLinkFields->pNext;
        delete m_pLinkFields;
        Debug.RemoveAllocation("strLinkField");
        m_pLinkFields = next;
    }
}

int ESkinMeshAnimation::CountLinkFields() const {
    int n = 0;
    for (const strLinkField* f = m_pLinkFields; f; f = f->pNext) ++n;
    return n;
}
