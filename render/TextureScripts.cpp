// Texture descriptions and substitutes: every ".tga" and ".dds" file below the working directory
// gets a description record, which the description scripts fill and the texture loader copies into
// each texture it loads; the substitute lists give skinned meshes textures to vary.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "platform/win32/Win32Files.h"
#include "render/Renderer.h"

namespace {

const char kTexturesScript[] = "scripts\\textures.txt";
const char kTextureScriptFolder[] = "scripts\\textures\\";
const char kSubstitutesScript[] = "scripts\\texture_substitutes.txt";
const char kUndefinedReport[] = "UndefinedTextures.txt";
const char kDoubleReport[] = "DoubleTextures.txt";
const int kScriptLine = 256;
const int kSubstituteLine = 255;
// A record takes substitutes while it holds this many or fewer.
const int kSubstitutesTaken = 30;
// Length of ".tga" or ".dds" with its dot. The stem functions cut this many characters without
// looking at them, so a name must reach them with its extension still on.
const int kExtension = 4;

// How a script line becomes a value. Flag and Material use only the keyword itself, Float and Text
// read the rest of the line, FirstWord reads one word, and the others have their own steps in
// ApplyKeyword.
enum class Kind { Flag, Float, Text, FirstWord, Material, Frame, WaterColour, Specular, Grow };

// The ranges the values' uses can take; a value beyond its range is clamped to it, and one that is
// not finite (or, where the row says so, not positive) is refused with the field's default. Without
// them a description could make every frame cost many times a sound one's.
// Densities multiply texture coordinates: beyond these a texture is one texel's colour or repeats
// finer than a pixel, and nothing more changes on screen.
constexpr float kMinDensity = 1.0f / 1024.0f;
constexpr float kMaxDensity = 1024.0f;
// The normal maps' blend and slope factors (the mesh passes blend by at most 1).
constexpr float kMaxNormalFactor = 16.0f;
// Distances and heights in world units, far beyond any world's far plane.
constexpr float kMaxDistance = 1.0e6f;
// The lava factors, the seconds per animation frame and the specular exponents.
constexpr float kMaxFactor = 1024.0f;
constexpr float kMaxAnimationSeconds = 3600.0f;
constexpr float kMaxSpecular = 1024.0f;
const int kMaxColourByte = 255;

// One row of the keyword table: the word, how its line is read and the field it fills. Pointers to
// members let one table serve whichever record is selected. A row sets only the pointer its kind
// uses, and ApplyKeyword follows that pointer without a null test, so kind and pointer must agree.
struct strTextureKeyword {
    const char* keyword;
    Kind kind;
    uint8_t strtexturepaths::*flag;
    float strtexturepaths::*number;
    char (strtexturepaths::*text)[TEXTURE_PATH_TEXT];
    int32_t material;
    // The range and the positive test matter to Float rows only.
    float lo = 0.0f, hi = 0.0f;
    bool bPositive = false;
};

constexpr strTextureKeyword Flag(const char* k, uint8_t strtexturepaths::*f) {
    return {k, Kind::Flag, f, nullptr, nullptr, 0};
}
constexpr strTextureKeyword Number(const char* k, float strtexturepaths::*f, float lo, float hi) {
    return {k, Kind::Float, nullptr, f, nullptr, 0, lo, hi, false};
}
// A texture-coordinate density: zero and negative densities are refused.
constexpr strTextureKeyword Density(const char* k, float strtexturepaths::*f) {
    return {k, Kind::Float, nullptr, f, nullptr, 0, kMinDensity, kMaxDensity, true};
}
// The kind can be changed because FirstWord and Grow rows also store into a text field and differ
// only in how or when the text is taken.
constexpr strTextureKeyword Text(const char* k, char (strtexturepaths::*f)[TEXTURE_PATH_TEXT], Kind kind = Kind::Text) {
    return {k, kind, nullptr, nullptr, f, 0};
}
// For kinds that fill several fields or a list; ApplyKeyword names those fields itself, so the row
// carries no pointer.
constexpr strTextureKeyword Special(const char* k, Kind kind) { return {k, kind, nullptr, nullptr, nullptr, 0}; }
constexpr strTextureKeyword Material(const char* k, int32_t m) {
    return {k, Kind::Material, nullptr, nullptr, nullptr, m};
}

// Holds the initial value of each field, which a refused number puts back.
const strtexturepaths kDefaults;

// A number of a description in its range, or `refused` (text that is no number reads as 0).
float InRange(const char* text, float lo, float hi, bool positive, float refused) {
    const double v = TextToDouble(text, std::nan(""));
    // A density of -2 is refused and one of 5000 becomes 1024. The clamp is done in double, so
    // 1e300 is also brought down to the upper limit before it is narrowed to float.
    if (!std::isfinite(v) || (positive && v <= 0.0)) return refused;
    return static_cast<float>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

using T = strtexturepaths;
// Every line is tested against every row in this order; "water" is both a flag and a material.
const strTextureKeyword kKeywords[] = {
    Special("animation_frame", Kind::Frame),
    Number("animation_speed", &T::fAnimationSpeed, 0.0f, kMaxAnimationSeconds),
    Flag("priority", &T::bPriority),
    Flag("mirror", &T::bMirror),
    Text("displace", &T::szDisplace, Kind::FirstWord),
    Flag("forest", &T::bForest),
    Number("appear_distance", &T::fAppearDistance, 0.0f, kMaxDistance),
    Text("normal", &T::szNormal),
    Text("Multitexture_R", &T::szMultitextureR),
    Text("Multitexture_G", &T::szMultitextureG),
    Text("Multitexture_B", &T::szMultitextureB),
    Density("Multitexture_Density_R", &T::fMultitextureDensityR),
    Density("Multitexture_Density_G", &T::fMultitextureDensityG),
    Density("Multitexture_Density_B", &T::fMultitextureDensityB),
    Density("detail_density", &T::fDetailDensity),
    Flag("detail_as_normal", &T::bDetailAsNormal),
    Number("normal_density", &T::fNormalDensity, 0.0f, kMaxNormalFactor),
    Flag("fully_bright_in_normal_mask", &T::bFullyBrightInNormalMask),
    Density("texture_density", &T::fTextureDensity),
    Number("bump_height", &T::fBumpHeight, 0.0f, kMaxNormalFactor),
    Text("lava", &T::szLava),
    Number("lava_map_coef", &T::fLavaMapCoef, 0.0f, kMaxFactor),
    Number("lava_speed_down", &T::fLavaSpeedDown, 0.0f, kMaxFactor),
    Number("lava_speed_up", &T::fLavaSpeedUp, 0.0f, kMaxFactor),
    Flag("water", &T::bWater),
    Number("water_height", &T::fWaterHeight, -kMaxDistance, kMaxDistance),
    Number("water_transparent", &T::fWaterTransparent, 0.0f, 1.0f),
    Special("water_color", Kind::WaterColour),
    Text("add_water", &T::szAddWater),
    Number("add_water_height", &T::fAddWaterHeight, -kMaxDistance, kMaxDistance),
    Density("add_water_density", &T::fAddWaterDensity),
    Number("add_water_param", &T::fAddWaterHeight, -kMaxDistance, kMaxDistance),
    Number("water_fog_far", &T::fWaterFogFar, 0.0f, kMaxDistance),
    Number("water_fog_near", &T::fWaterFogNear, 0.0f, kMaxDistance),
    Flag("transparent", &T::bTransparent),
    Flag("translucent", &T::bTranslucent),
    Flag("additive", &T::bAdditive),
    Flag("stain", &T::bStain),
    Flag("2sided", &T::b2Sided),
    Flag("2_sided", &T::b2Sided),
    Text("environmental", &T::szEnvironmental),
    Text("effect", &T::szEffect),
    Special("specular", Kind::Specular),
    Flag("no_fog", &T::bNoFog),
    Flag("no_light", &T::bNoLight),
    Flag("do_not_render", &T::bDoNotRender),
    Material("cement", 0),
    Material("metal", 1),
    Material("wood", 2),
    Material("sand", 3),
    Material("snow", 4),
    Material("water", 5),
    Material("coal", 6),
    Material("glass", 7),
    Material("plastic", 8),
    Text("detail", &T::szDetail),
    Text("grow", &T::szGrow, Kind::Grow),
};

// Writes one script line into the description. A repeated keyword overwrites the earlier value,
// except animation frames, which are appended.
void ApplyKeyword(strtexturepaths* d, const strTextureKeyword& k, const char* line) {
    switch (k.kind) {
    case Kind::Flag: d->*k.flag = 1; break;
    // A refused number gives the default and not the value already there: "texture_density 0"
    // undoes a valid density set by an earlier line.
    case Kind::Float: d->*k.number = InRange(GetRestOfLine(line), k.lo, k.hi, k.bPositive, kDefaults.*k.number); break;
    case Kind::Grow:
        // In this mode the line is ignored and szGrow keeps what it had, so the line gives the
        // companion loaders no texture to load.
        if (Settings.NoLightMode) break;
        [[fallthrough]];
    case Kind::Text: BoundedCopy(d->*k.text, TEXTURE_PATH_TEXT, GetRestOfLine(line)); break;
    case Kind::FirstWord: BoundedCopy(d->*k.text, TEXTURE_PATH_TEXT, GetWord(line, 1)); break;
    case Kind::Material: d->iMaterial = k.material; break;
    case Kind::Frame:
        // Frames past the limit are dropped, so iNumFrames never goes above MAX_TEXTURE_FRAMES.
        if (d->iNumFrames >= MAX_TEXTURE_FRAMES) break;
        // The name block is allocated with the first frame, so that still textures do not pay for
        // it. The record owns it, and DeleteTexturePaths frees it.
        if (!d->pFrameNames) d->pFrameNames = new char[TEXTURE_FRAME_NAME_BLOCK][TEXTURE_FRAME_NAME_SIZE]();
        BoundedCopy(d->pFrameNames[d->iNumFrames++], TEXTURE_FRAME_NAME_SIZE, GetRestOfLine(line));
        break;
    case Kind::WaterColour:
        // Words 1 to 3 are red, green and blue bytes scaled to 0..1: "water_color 300 51 0" is
        // clamped to 255, 51, 0 and stored as 1.0, 0.2, 0.0.
        for (int i = 0; i < 3; ++i)
            d->vWaterColor[i] = static_cast<float>(std::clamp(TextToInt(GetWord(line, i + 1)), 0, kMaxColourByte)) /
                                static_cast<float>(kMaxColourByte);
        break;
    case Kind::Specular:
        // The keyword alone turns specular on. Both numbers are optional: "specular 20" sets the
        // power to 20 and leaves the cone as it was.
        d->bSpecular = 1;
        if (const char* power = GetWord(line, 1); *power)
            d->fSpecularPower = InRange(power, 0.0f, kMaxSpecular, false, kDefaults.fSpecularPower);
        if (const char* cone = GetWord(line, 2); *cone)
            d->fSpecularCone = InRange(cone, 0.0f, kMaxSpecular, false, kDefaults.fSpecularCone);
        break;
    }
}

// The name less its four-character extension, cut to the field.
void CopyStem(char* out, size_t size, const char* name) {
    const size_t n = std::strlen(name);
    const size_t keep = n >= static_cast<size_t>(kExtension) ? n - kExtension : 0;
    // A name shorter than the extension gives an empty stem. A stem that does not fit loses its
    // end: with a field of 8 bytes, "brickwall.tga" becomes "brickwa" and the terminator.
    std::snprintf(out, size, "%.*s", static_cast<int>(keep < size ? keep : size - 1), name);
}

// A description's key: its name less the extension, cut as CopyStem cuts it, folded as StrCmpNoCase
// compares it.
std::string DescriptionKey(const char* name) {
    const size_t n = std::strlen(name);
    const size_t keep = n >= static_cast<size_t>(kExtension) ? n - kExtension : 0;
    // The extension is not part of the key, so "Brick.TGA" and "brick.dds" both give "brick" and
    // share one index entry.
    std::string key(name, std::min(keep, static_cast<size_t>(TEXTURE_PATH_TEXT - 1)));
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// Reports go to the start directory whatever the current directory is.
FILE* OpenReport(const char* name) {
    const char* startDir = Console.GetStartDirectory();
    std::string path = name;
    // Without a start directory the bare name is opened, relative to the current directory. The
    // "wt" mode replaces an earlier report, and the caller closes the file.
    if (startDir && *startDir) path = std::string(startDir) + "/" + path;
    return FileOpen(path.c_str(), "wt");
}

}  // namespace

ERenderer::~ERenderer() {
    DeleteTexturePaths();
    DeleteTextureSubstitutes();
}

// ---- Descriptions ----

void ERenderer::LoadTextureList() {
    // The order matters: old records go first, then the scan makes new ones, and only then can the
    // scripts run, since they fill existing records and never create any. Pointers to the old
    // records are invalid from here on.
    DeleteTexturePaths();
    ScanTextureDirectory(".");
    LoadTextureScripts();
}

void ERenderer::ScanTextureDirectory(const char* directory) {
    // Entries whose names begin with '.' are neither walked nor taken.
    WalkFolderTree(
        directory, [](const char* name) { return name[0] != '.'; },
        [this](const char* name, const char* path, bool isFolder) {
            if (!isFolder && name[0] != '.') AddTexturePath(path);
        });
}

// Turns one texture file into a record at the head of the list and enters it in the index. Paths
// with another extension are ignored without a message.
void ERenderer::AddTexturePath(const char* path) {
    if (!path) return;
    const size_t n = std::strlen(path);
    // At least one character must precede the extension; the test also keeps the pointer to the
    // extension inside the string.
    if (n < static_cast<size_t>(kExtension) + 1) return;
    const char* extension = path + n - kExtension;
    const bool tga = StrCmpNoCase(extension, ".tga") == 0;
    if (!tga && StrCmpNoCase(extension, ".dds") != 0) return;
    // Checked after the extension, so that only a texture file with a bad name asks the engine to
    // quit. Such a file gets no record.
    if (!IsValidFileName(path)) {
        AppendLogLine(path);
        char reason[TEXTURE_FULL_PATH + 64];
        std::snprintf(reason, sizeof reason, "texture file %s has a character not allowed in file names", path);
        Engine.RequestQuitWithError(reason);
        return;
    }
    // The file name starts after the last backslash: ".\\walls\\brick.tga" gives szFileName
    // "brick.tga" and szName "brick". A path without a backslash is passed over.
    const char* slash = std::strrchr(path, '\\');
    if (!slash) return;
    strtexturepaths* r = new strtexturepaths;
    Debug.AddAllocation("strtexturepaths");
    BoundedCopy(r->szFileName, sizeof r->szFileName, slash + 1);
    BoundedCopy(r->szFullPath, sizeof r->szFullPath, path);
    CopyStem(r->szName, sizeof r->szName, r->szFileName);
    r->bTGA = tga;
    r->pNext = m_pTexturePaths;
    if (m_pTexturePaths) m_pTexturePaths->pPrev = r;
    m_pTexturePaths = r;
    // A later file with the same key replaces the earlier one in the index. The earlier record
    // stays in the list, where the reports and the linking still see it, but a search by name no
    // longer reaches it directly.
    m_TextureDescriptionIndex[DescriptionKey(r->szFileName)] = r;
}

void ERenderer::LoadTextureScripts() {
    // The main script is read before the folder's scripts, so for a texture described in both, a
    // value from the folder replaces the one from the main script.
    LoadTextureScript(kTexturesScript);
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "%s*.txt", kTextureScriptFolder);
    for (const strFolderEntry& e : ListFolder(pattern)) {
        if (e.bFolder) continue;
        char path[sizeof kTextureScriptFolder + MAX_PATH];
        std::snprintf(path, sizeof path, "%s%s", kTextureScriptFolder, e.sName.c_str());
        LoadTextureScript(path);
    }
}

// Reads a script as blocks: a "texture" line selects a record, and the lines after it fill that
// record until the next "texture" line. A script that cannot be opened is skipped without a
// message.
void ERenderer::LoadTextureScript(const char* path) {
    FILE* file = path ? FileOpen(path, "rt") : nullptr;
    if (!file) return;
    strtexturepaths* selected = nullptr;
    char line[kScriptLine + 1];
    for (;;) {
        ReadScriptLine(file, line, kScriptLine);
        // The read that meets the end of the file ends the script; its text is not used.
        if (std::feof(file)) break;
        if (IsKeyword(line, "texture")) {
            const char* name = GetRestOfLine(line);
            // An unknown name sets the selection to null, so the lines of its block are dropped
            // and do not land in the texture described before it.
            selected = FindTextureDescription(name);
            if (!selected) {
                Console.Print_ss(name, " - tekstury nie ma, a jest opis!");
                continue;
            }
            // A second entry is reported but still applied on top of the first: its values
            // overwrite, and its frames are added to those already there.
            if (selected->bDescribed) Console.Print_ssss(selected->szFileName, " - Kolejny wpis (", path, ")");
            // ReportUndefinedTextures lists the records that lack this mark.
            selected->bDescribed = 1;
            continue;
        }
        if (!selected) continue;
        for (const strTextureKeyword& k : kKeywords)
            if (IsKeyword(line, k.keyword)) ApplyKeyword(selected, k, line);
    }
    std::fclose(file);
}

// Finds a description by file name. The name needs an extension, but which one makes no
// difference, as the key leaves it out. The record belongs to the list and lives until
// DeleteTexturePaths.
strtexturepaths* ERenderer::FindTextureDescription(const char* name) const {
    if (!name || std::strlen(name) < static_cast<size_t>(kExtension)) return nullptr;
    const auto it = m_TextureDescriptionIndex.find(DescriptionKey(name));
    if (it == m_TextureDescriptionIndex.end()) return nullptr;
    strtexturepaths* r = it->second;
    // Once linked, a ".tga" record passes the caller on to the ".dds" record that stands in for
    // it.
    return r->bTGA && r->pLinked ? r->pLinked : r;
}

// A ".dds" file stands in for the ".tga" file of its name; the surface kind written for the ".tga"
// file goes with it.
void ERenderer::LinkTgaDdsDescriptions() {
    // Files are paired by stem alone, whatever their folders, and the first match is taken. Only
    // the flags below and szGrow are copied; densities, water values and the other companion names
    // stay those of the ".dds" record. The scripts must have run before this, or there would be
    // only defaults to copy.
    for (strtexturepaths* tga = m_pTexturePaths; tga; tga = tga->pNext) {
        if (!tga->bTGA) continue;
        for (strtexturepaths* r = tga->pNext; r; r = r->pNext) {
            if (r->bTGA || StrCmpNoCase(r->szName, tga->szName) != 0) continue;
            tga->pLinked = r;
            r->b2Sided = tga->b2Sided;
            r->bAdditive = tga->bAdditive;
            r->bStain = tga->bStain;
            r->bDoNotRender = tga->bDoNotRender;
            r->bNoFog = tga->bNoFog;
            r->bNoLight = tga->bNoLight;
            r->bSpecular = tga->bSpecular;
            r->bTranslucent = tga->bTranslucent;
            r->bTransparent = tga->bTransparent;
            // The mark also keeps this ".dds" record from being linked to a second ".tga", because
            // the search above skips records that carry it.
            r->bTGA = tga->bTGA;
            BoundedCopy(r->szGrow, sizeof r->szGrow, tga->szGrow);
            break;
        }
    }
}

void ERenderer::DeleteTexturePaths() {
    // The index holds plain pointers to the records, so it is emptied before they are freed.
    m_TextureDescriptionIndex.clear();
    while (strtexturepaths* r = m_pTexturePaths) {
        m_pTexturePaths = r->pNext;
        delete[] r->pFrameNames;
        delete r;
        Debug.RemoveAllocation("strtexturepaths");
    }
}

// ---- Substitutes ----

void ERenderer::LoadTextureSubstitutes() {
    // A "texture" line starts a new record and the "substitute" lines after it go to that record.
    // Earlier records are not cleared, so a second call adds to them. Unlike LoadTextureScript,
    // this loop also uses the text of the read that meets the end of the file.
    FILE* file = FileOpen(kSubstitutesScript, "rt");
    if (!file) return;
    char line[kSubstituteLine + 1];
    while (!std::feof(file)) {
        ReadScriptLine(file, line, kSubstituteLine);
        if (IsKeyword(line, "texture")) {
            strtexturesubstitutes* s = AddTextureSubstitutes();
            const char* name = GetRestOfLine(line);
            // Only a name longer than the extension is cut: "skin.tga" becomes "skin", while "arm"
            // is kept whole.
            if (std::strlen(name) > static_cast<size_t>(kExtension))
                CopyStem(s->szName, sizeof s->szName, name);
            else
                BoundedCopy(s->szName, sizeof s->szName, name);
        } else if (IsKeyword(line, "substitute")) {
            // New records go to the head of the list, so the head is the one the last "texture"
            // line made.
            strtexturesubstitutes* s = m_pTextureSubstitutes;
            // A substitute before the first "texture" line has no record and is dropped. A count
            // of 30 still passes and fills index 30, so a record takes up to 31 entries and
            // szSubstitutes must have room for them.
            if (!s || s->iNumSubstitutes > kSubstitutesTaken) continue;
            BoundedCopy(s->szSubstitutes[s->iNumSubstitutes], sizeof s->szSubstitutes[0], GetRestOfLine(line));
            ++s->iNumSubstitutes;
        }
    }
    std::fclose(file);
}

strtexturesubstitutes* ERenderer::AddTextureSubstitutes() {
    strtexturesubstitutes* s = new strtexturesubstitutes;
    Debug.AddAllocation("strtexturesubstitutes");
    // Inserted at the head, so of two records with the same name FindTextureSubstitutes meets the
    // later one first.
    s->pNext = m_pTextureSubstitutes;
    if (m_pTextureSubstitutes) m_pTextureSubstitutes->pPrev = s;
    m_pTextureSubstitutes = s;
    return s;
}

void ERenderer::DeleteTextureSubstitutes() {
    while (strtexturesubstitutes* s = m_pTextureSubstitutes) {
        m_pTextureSubstitutes = s->pNext;
        delete s;
        Debug.RemoveAllocation("strtexturesubstitutes");
    }
}

const strtexturesubstitutes* ERenderer::FindTextureSubstitutes(const char* name) const {
    if (!name || std::strlen(name) < static_cast<size_t>(kExtension)) return nullptr;
    char stem[TEXTURE_PATH_TEXT];
    // The stored names have lost their extension, so the one asked for loses it too; "skin.dds"
    // finds the record written for "skin.tga".
    CopyStem(stem, sizeof stem, name);
    for (const strtexturesubstitutes* s = m_pTextureSubstitutes; s; s = s->pNext)
        if (StrCmpNoCase(s->szName, stem) == 0) return s;
    return nullptr;
}

// ---- Reports ----

void ERenderer::ReportUndefinedTextures() {
    FILE* file = OpenReport(kUndefinedReport);
    if (!file) return;
    WriteLine(file, "Textures not defined in scripts:", kScriptLine);
    WriteLine(file, " ", kScriptLine);
    for (const strtexturepaths* r = m_pTexturePaths; r; r = r->pNext)
        if (!r->bDescribed) WriteLine(file, r->szFullPath, TEXTURE_FULL_PATH);
    std::fclose(file);
    // Cleared only after the report is written; when the file cannot be opened the setting stays
    // on.
    Settings.RaportUndefinedTextures = false;
}

// Lists files that share a stem, ignoring case, folder and extension, so a ".tga" and a ".dds" of
// one name count as duplicates.
void ERenderer::ReportDoubleTextures() {
    FILE* file = OpenReport(kDoubleReport);
    if (!file) return;
    WriteLine(file, "Duplicated textures:", kScriptLine);
    WriteLine(file, " ", kScriptLine);
    for (const strtexturepaths* r = m_pTexturePaths; r; r = r->pNext) {
        bool first = true;
        // Each record is compared only with those after it. Of three equal names A, B, C, the
        // first group lists A, B, C and a second lists B, C.
        for (const strtexturepaths* o = r->pNext; o; o = o->pNext) {
            if (StrCmpNoCase(o->szName, r->szName) != 0) continue;
            if (first) {
                char heading[64];
                std::snprintf(heading, sizeof heading, "%i: Found duplicated texture:", 0);
                WriteLine(file, " ", kScriptLine);
                WriteLine(file, heading, kScriptLine);
                WriteLine(file, r->szFullPath, TEXTURE_FULL_PATH);
                first = false;
            }
            WriteLine(file, o->szFullPath, TEXTURE_FULL_PATH);
        }
    }
    std::fclose(file);
    Settings.RaportDoubleTextures = false;
}

// ---- What a loaded texture takes from its description ----

void ERenderer::ApplyDescription(strtexture* t, const strtexturepaths* d) {
    t->m_bAnimated = d->iNumFrames > 0;
    t->m_iNumFrames = d->iNumFrames;
    t->m_fAnimationSpeed = d->fAnimationSpeed;
    t->m_bAnimate = 1;
    t->m_bMirror = d->bMirror;
    t->m_fTextureDensity = d->fTextureDensity;
    t->m_fBumpHeight = d->fBumpHeight;
    t->m_fLavaSpeedUp = d->fLavaSpeedUp;
    t->m_fLavaSpeedDown = d->fLavaSpeedDown;
    t->m_fLavaMapCoef = d->fLavaMapCoef;
    t->m_bForest = d->bForest;
    t->m_fAddWaterHeight = d->fAddWaterHeight;
    t->m_fNormalDensity = d->fNormalDensity;
    t->m_fAddWaterDensity = d->fAddWaterDensity;
    t->m_fMultitextureDensityR = d->fMultitextureDensityR;
    t->m_fMultitextureDensityG = d->fMultitextureDensityG;
    t->m_fMultitextureDensityB = d->fMultitextureDensityB;
    t->m_bWater = d->bWater;
    t->m_fWaterHeight = d->fWaterHeight;
    for (int i = 0; i < 3; ++i) t->m_vWaterColor[i] = d->vWaterColor[i];
    t->m_fWaterFogFar = d->fWaterFogFar;
    t->m_fWaterFogNear = d->fWaterFogNear;
    t->m_fWaterTransparent = d->fWaterTransparent;
    t->m_fDetailDensity = d->fDetailDensity;
    t->m_bDetailAsNormal = d->bDetailAsNormal;
    t->m_bFullyBrightInNormalMask = d->bFullyBrightInNormalMask;
    t->m_bTransparent = d->bTransparent;
    t->m_bTranslucent = d->bTranslucent;
    t->m_bAdditive = d->bAdditive;
    t->m_bStain = d->bStain;
    t->m_fAppearDistance = d->fAppearDistance;
    t->m_b2Sided = d->b2Sided;
    t->m_bSpecular = d->bSpecular;
    t->m_fSpecularPower = d->fSpecularPower;
    t->m_fSpecularCone = d->fSpecularCone;
    t->m_bNoFog = d->bNoFog;
    t->m_bNoLight = d->bNoLight;
    t->m_bDoNotRender = d->bDoNotRender;
    t->m_iMaterial = d->iMaterial;
}

// Companions are drawn only beside their texture, never by themselves.
strtexture* ERenderer::LoadCompanion(const char* name, bool reduce, bool high, bool cube) {
    strtexture* c = LoadTexture(name, reduce, high, cube);
    // Set after the load, so that it overrides whatever value the loading gave.
    if (c) c->m_bDoNotRender = 1;
    return c;
}

// The description's normal map, else "<name>_normal<extension>" when that file is described.
void ERenderer::LoadNormalCompanion(strtexture* t, const strtexturepaths* d, bool reduce, bool high) {
    // A normal map already in place is kept, so repeated calls load nothing more.
    if (t->m_pNormal) return;
    // A named normal map decides the matter: if it fails to load, the "_normal" file is not tried
    // and the slot stays null.
    if (d->szNormal[0]) {
        t->m_pNormal = LoadCompanion(d->szNormal, reduce, high, false);
        return;
    }
    const size_t n = std::strlen(t->m_szName);
    if (n < static_cast<size_t>(kExtension) + 1) return;
    char name[TEXTURE_NAME_SIZE + 8];
    // "brick.dds" gives "brick_normal.dds". The eight extra bytes of the buffer hold the seven
    // characters of "_normal".
    std::snprintf(name, sizeof name, "%.*s_normal%s", static_cast<int>(n - kExtension), t->m_szName,
                  t->m_szName + n - kExtension);
    // Looking for the description first avoids a load attempt for the many textures that have no
    // such file.
    if (FindTextureDescription(name)) t->m_pNormal = LoadCompanion(name, reduce, high, false);
}

// Accepts a null record, so callers can pass on the result of a companion load that failed.
void ERenderer::CreateNormalTexture(strtexture* record, const strtexturepaths* d, bool reduce) {
    Trace("Before normal");
    if (record && d) LoadNormalCompanion(record, d, reduce, false);
}

// The description a first use loads companions from; a texture without one is reported once.
const strtexturepaths* ERenderer::CompanionDescription(strtexture* t) {
    const strtexturepaths* d = FindTextureDescription(t->m_szName);
    if (d || t->m_bNoDescriptionReported) return d;
    // The mark belongs to the texture and silences only the messages; the search itself is
    // repeated on each call.
    t->m_bNoDescriptionReported = 1;
    Console.Print_ss(t->m_szName, " Nie p");
    Console.Print_ss("sname: ", t->m_szName);
    return nullptr;
}

// Fills the texture's companion slots from its description. The normal, multitexture, detail,
// displace, grow, environmental and add-water steps skip a slot that is already filled.
void ERenderer::LoadMeshCompanions(strtexture* t) {
    Trace("additional textures");
    const strtexturepaths* d = CompanionDescription(t);
    if (!d) return;
    const int quality = Settings.TextureQuality;
    // Quality 2 asks for a reduced normal map, 0 for a high one and 1 for neither. The grow,
    // environmental and frame textures below are reduced at any quality but 0, and the remaining
    // companions never are.
    LoadNormalCompanion(t, d, quality == 2, quality == 0);
    Trace("Before multitexture");
    const struct {
        const char* name;
        strtexture** layer;
    } layers[] = {{d->szMultitextureR, &t->m_pMultitextureR},
                  {d->szMultitextureG, &t->m_pMultitextureG},
                  {d->szMultitextureB, &t->m_pMultitextureB}};
    for (const auto& l : layers) {
        if (!l.name[0] || *l.layer) continue;
        *l.layer = LoadCompanion(l.name, false, false, false);
        t->m_bMultitexture = 1;
        // The layer gets the normal map that the base texture's description names; without one,
        // the "_normal" file of the layer's own name is tried.
        CreateNormalTexture(*l.layer, d, false);
    }
    Trace("Before detail");
    if (d->szDetail[0] && !t->m_pDetail) t->m_pDetail = LoadCompanion(d->szDetail, false, false, false);
    Trace("Before displace");
    if (d->szDisplace[0] && !t->m_pDisplace) t->m_pDisplace = LoadCompanion(d->szDisplace, false, false, false);
    Trace("before lava");
    if (d->szLava[0]) {
        Console.Print_ss("AddLava ", d->szLava);
        t->m_pLava = LoadCompanion(d->szLava, false, false, false);
    }
    Trace("Before grass");
    if (d->szGrow[0] && !t->m_pGrow) t->m_pGrow = LoadCompanion(d->szGrow, quality != 0, false, false);
    Trace("before environmental");
    Trace(d->szEnvironmental);
    if (d->szEnvironmental[0] && !t->m_pEnvironmental)
        t->m_pEnvironmental = LoadCompanion(d->szEnvironmental, quality != 0, false, true);
    Trace("before add water");
    if (d->szAddWater[0] && !t->m_pAddWater) t->m_pAddWater = LoadCompanion(d->szAddWater, false, false, false);
    Trace("Before animation frames");
    if (t->m_bAnimated && d->pFrameNames) {
        // The count was copied into the texture when its description was applied, while the names
        // are still read from the description, so both conditions above are needed.
        for (int i = 0; i < t->m_iNumFrames && i < MAX_TEXTURE_FRAMES; ++i) {
            t->m_pFrames[i] = LoadCompanion(d->pFrameNames[i], quality != 0, false, false);
            CreateNormalTexture(t->m_pFrames[i], d, false);
        }
        t->m_bAnimated = t->m_bAnimate = 1;
    }
    Trace("Exiting Create texture");
}

// The counterpart of LoadMeshCompanions for skinned meshes, without multitexture layers, displace,
// lava or animation frames.
void ERenderer::LoadSkinMeshCompanions(strtexture* t) {
    const strtexturepaths* d = CompanionDescription(t);
    if (!d) return;
    // This setting governs only the normal map here; the environmental texture still follows
    // TextureQuality, and the others are loaded unreduced.
    const int quality = Settings.SkinTextureQuality;
    LoadNormalCompanion(t, d, quality == 2, quality == 0);
    if (d->szDetail[0] && !t->m_pDetail) t->m_pDetail = LoadCompanion(d->szDetail, false, false, false);
    if (d->szGrow[0] && !t->m_pGrow) t->m_pGrow = LoadCompanion(d->szGrow, false, false, false);
    if (d->szEnvironmental[0] && !t->m_pEnvironmental)
        t->m_pEnvironmental = LoadCompanion(d->szEnvironmental, Settings.TextureQuality != 0, false, true);
    // Loaded with the cube argument set, whereas LoadMeshCompanions loads the same name without
    // it.
    if (d->szAddWater[0] && !t->m_pAddWater) t->m_pAddWater = LoadCompanion(d->szAddWater, false, false, true);
}
