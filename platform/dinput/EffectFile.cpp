/*
 * Turns line-based text into FileEffect records, and such a record into the DIEFFECT that creating
 * an effect needs. ReadEffectFile loads the bytes and passes them to ParseEffectText, which feeds
 * them line by line to a Parser. The Parser builds one effect in `current` across several lines
 * and appends it to the caller's vector when the effect closes; a bad line adds a message and
 * parsing goes on. Fill is a separate, later step: it writes the DIEFFECT and its arrays into
 * storage the caller supplies.
 */
#include "platform/dinput/EffectFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/win32/Words.h"

namespace dinput {
namespace {

// In microseconds this is 3,600,000,000, which still fits a DWORD and stays below INFINITE, so the
// multiplications by 1000 cannot wrap.
const long kMaxMilliseconds = 3600000;  // an hour: longer effects are written as "infinite"
const long kMaxPeriodMs = 60000;

// The state that has to survive from one line to the next. The source name and both vectors belong
// to the caller and must outlive the parser.
struct Parser {
    Parser(const char* sourceName, std::vector<FileEffect>* out, std::vector<std::string>* problems)
        : source(sourceName), effects(out), errors(problems) {}

    const char* source;
    int lineNo = 0;
    std::vector<FileEffect>* effects;
    std::vector<std::string>* errors;
    bool inEffect = false;
    bool typed = false;
    bool dropping = false;  // an effect past the file's limit: its lines are skipped
    FileEffect current;

    void Error(const char* text) {
        char line[512];
        std::snprintf(line, sizeof line, "%s:%d: %s", source, lineNo, text);
        errors->push_back(line);
    }

    // A whole-word integer in [lo, hi]; reports and answers false otherwise.
    bool Number(const char* word, long lo, long hi, long* out) {
        // A keyword without an argument arrives here as a null word, so callers pass it on
        // unchecked.
        if (!word || !*word) {
            Error("a number is missing");
            return false;
        }
        char* end = nullptr;
        // strtol reports overflow through errno and leaves it alone on success, so an old value
        // has to be cleared first.
        errno = 0;
        const long v = std::strtol(word, &end, 10);
        // Anything left after the digits refuses the word: "1.5" stops at the point and "20ms" at
        // the m.
        if (errno != 0 || *end != '\0') {
            Error("not a whole number");
            return false;
        }
        if (v < lo || v > hi) {
            char text[128];
            std::snprintf(text, sizeof text, "value %ld outside %ld..%ld", v, lo, hi);
            Error(text);
            return false;
        }
        *out = v;
        return true;
    }

    // Closes the open effect, at "end", at an "effect" that comes too early or at the end of the
    // text. `inEffect` is cleared even when the effect is dropped, so following lines count as
    // outside.
    void Finish() {
        if (!typed)
            Error("effect without a type is dropped");
        else
            effects->push_back(current);
        inEffect = false;
    }

    // The first word picks the field and the second is its value. A refused value leaves the field
    // at its default or earlier value, and a repeated keyword overwrites.
    void Line(const char* text) {
        const std::vector<std::string> words = win32::SplitWords(text, win32::EQuotes::Literal);
        if (words.empty() || words[0][0] == '#') return;
        const char* key = words[0].c_str();
        const char* a1 = words.size() > 1 ? words[1].c_str() : nullptr;
        if (std::strcmp(key, "effect") == 0) {
            if (inEffect) {
                Error("\"end\" missing before \"effect\"");
                Finish();
            }
            // With 16 effects stored, the next "effect" line is refused. Effects dropped for lack
            // of a type are not stored and do not count.
            if (static_cast<int>(effects->size()) >= kMaxEffectsPerFile) {
                if (!dropping) Error("more effects than a file may hold; the rest are ignored");
                dropping = true;
                return;
            }
            current = FileEffect();
            inEffect = true;
            typed = false;
            std::string name;
            for (size_t i = 1; i < words.size(); ++i) {
                if (i > 1) name += ' ';
                name += words[i];
            }
            std::snprintf(current.name, sizeof current.name, "%s", name.c_str());
            return;
        }
        // Skips the body and "end" of a refused effect quietly; without this, its lines would be
        // reported as outside an effect.
        if (dropping && !inEffect) return;
        if (!inEffect) {
            Error("line outside an effect");
            return;
        }
        long v = 0;
        if (std::strcmp(key, "end") == 0) {
            Finish();
        } else if (std::strcmp(key, "type") == 0) {
            if (!a1) {
                Error("type missing");
                return;
            }
            if (std::strcmp(a1, "constant") == 0)
                current.type = GUID_ConstantForce;
            else if (std::strcmp(a1, "sine") == 0)
                current.type = GUID_Sine;
            else if (std::strcmp(a1, "spring") == 0)
                current.type = GUID_Spring;
            else {
                Error("unknown effect type");
                return;
            }
            typed = true;
        } else if (std::strcmp(key, "duration") == 0) {
            if (a1 && std::strcmp(a1, "infinite") == 0)
                current.durationUs = INFINITE;
            else if (Number(a1, 1, kMaxMilliseconds, &v))
                current.durationUs = static_cast<DWORD>(v) * 1000u;
        } else if (std::strcmp(key, "gain") == 0) {
            if (Number(a1, 0, DI_FFNOMINALMAX, &v)) current.gain = static_cast<DWORD>(v);
        } else if (std::strcmp(key, "delay") == 0) {
            if (Number(a1, 0, kMaxMilliseconds, &v)) current.startDelayUs = static_cast<DWORD>(v) * 1000u;
        } else if (std::strcmp(key, "axes") == 0) {
            if (Number(a1, 1, 2, &v)) current.axisCount = static_cast<DWORD>(v);
        } else if (std::strcmp(key, "direction") == 0) {
            if (Number(a1, 0, 35999, &v)) current.direction = v;
        } else if (std::strcmp(key, "magnitude") == 0) {
            // The type may come on a later line, so both forms are filled. The periodic magnitude
            // is unsigned: -3000 gives a constant force of -3000 and a sine of 3000.
            if (Number(a1, -DI_FFNOMINALMAX, DI_FFNOMINALMAX, &v)) {
                current.constant.lMagnitude = v;
                current.periodic.dwMagnitude = static_cast<DWORD>(v < 0 ? -v : v);
            }
        } else if (std::strcmp(key, "offset") == 0) {
            if (Number(a1, -DI_FFNOMINALMAX, DI_FFNOMINALMAX, &v)) {
                current.periodic.lOffset = v;
                current.condition.lOffset = v;
            }
        } else if (std::strcmp(key, "period") == 0) {
            if (Number(a1, 1, kMaxPeriodMs, &v)) current.periodic.dwPeriod = static_cast<DWORD>(v) * 1000u;
        } else if (std::strcmp(key, "phase") == 0) {
            if (Number(a1, 0, 35999, &v)) current.periodic.dwPhase = static_cast<DWORD>(v);
        } else if (std::strcmp(key, "coefficient") == 0) {
            if (Number(a1, -DI_FFNOMINALMAX, DI_FFNOMINALMAX, &v)) {
                current.condition.lPositiveCoefficient = v;
                current.condition.lNegativeCoefficient = v;
            }
        } else if (std::strcmp(key, "saturation") == 0) {
            if (Number(a1, 0, DI_FFNOMINALMAX, &v)) {
                current.condition.dwPositiveSaturation = static_cast<DWORD>(v);
                current.condition.dwNegativeSaturation = static_cast<DWORD>(v);
            }
        } else if (std::strcmp(key, "deadband") == 0) {
            if (Number(a1, 0, DI_FFNOMINALMAX, &v)) current.condition.lDeadBand = v;
        } else if (std::strcmp(key, "envelope") == 0) {
            // Read into locals first: the envelope is stored whole or not at all, and the first
            // bad number ends the checks with one message.
            long attackLevel = 0, attackMs = 0, fadeLevel = 0, fadeMs = 0;
            if (words.size() != 5) {
                Error("envelope needs attack level, attack time, fade level and fade time");
                return;
            }
            if (Number(words[1].c_str(), 0, DI_FFNOMINALMAX, &attackLevel) &&
                Number(words[2].c_str(), 0, kMaxMilliseconds, &attackMs) &&
                Number(words[3].c_str(), 0, DI_FFNOMINALMAX, &fadeLevel) &&
                Number(words[4].c_str(), 0, kMaxMilliseconds, &fadeMs)) {
                current.hasEnvelope = true;
                current.envelope.dwSize = sizeof(DIENVELOPE);
                current.envelope.dwAttackLevel = static_cast<DWORD>(attackLevel);
                current.envelope.dwAttackTime = static_cast<DWORD>(attackMs) * 1000u;
                current.envelope.dwFadeLevel = static_cast<DWORD>(fadeLevel);
                current.envelope.dwFadeTime = static_cast<DWORD>(fadeMs) * 1000u;
            }
        } else {
            Error("unknown keyword");
        }
    }
};

}

// For a constant force or sine the parameter pointer leads into this object, otherwise into `p`;
// the other pointers lead into `p`. Both must therefore stay alive and in place while the DIEFFECT
// is used, and a copy of `*p` would still point into the first one.
void FileEffect::Fill(Params* p) const {
    std::memset(p, 0, sizeof *p);
    p->axes[0] = DIJOFS_X;
    p->axes[1] = DIJOFS_Y;
    p->directions[0] = direction;
    p->directions[1] = 0;
    p->envelope = envelope;
    p->conditions[0] = condition;
    p->conditions[1] = condition;
    DIEFFECT& e = p->effect;
    e.dwSize = sizeof(DIEFFECT);
    e.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_POLAR;
    e.dwDuration = durationUs;
    e.dwGain = gain;
    e.dwTriggerButton = DIEB_NOTRIGGER;
    e.cAxes = axisCount;
    e.rgdwAxes = p->axes;
    e.rglDirection = p->directions;
    e.lpEnvelope = hasEnvelope ? &p->envelope : nullptr;
    e.dwStartDelay = startDelayUs;
    if (type == GUID_ConstantForce) {
        e.cbTypeSpecificParams = sizeof(DICONSTANTFORCE);
        e.lpvTypeSpecificParams = const_cast<DICONSTANTFORCE*>(&constant);
    } else if (type == GUID_Sine) {
        e.cbTypeSpecificParams = sizeof(DIPERIODIC);
        e.lpvTypeSpecificParams = const_cast<DIPERIODIC*>(&periodic);
    } else {
        // One copy of the condition per axis: two axes give twice the structure size. `axisCount`
        // must not exceed 2, the length of `conditions`.
        e.cbTypeSpecificParams = static_cast<DWORD>(sizeof(DICONDITION) * axisCount);
        e.lpvTypeSpecificParams = p->conditions;
    }
}

void ParseEffectText(const std::string& text, const char* sourceName, std::vector<FileEffect>* effects,
                     std::vector<std::string>* errors) {
    Parser parser(sourceName, effects, errors);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        ++parser.lineNo;
        // The newline is already gone, but a carriage return still counts: 255 characters pass,
        // 256 do not.
        if (line.size() > static_cast<size_t>(kMaxEffectFileLine)) {
            parser.Error("line too long, skipped");
            continue;
        }
        // A line is read up to a NUL byte, as a C string.
        parser.Line(line.c_str());
    }
    if (parser.inEffect) {
        parser.Error("\"end\" missing at the end of the file");
        parser.Finish();
    }
}

bool ReadEffectFile(const char* path, std::vector<FileEffect>* effects, std::vector<std::string>* errors) {
    FILE* f = FileOpen(path, "rb");
    if (!f) return false;
    std::string text;
    char chunk[4096];
    size_t n = 0;
    // Once this much text is held, no further chunk is added and the rest of the file is not
    // parsed.
    const size_t kMaxFileBytes = 1 << 20;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < kMaxFileBytes) text.append(chunk, n);
    std::fclose(f);
    ParseEffectText(text, path, effects, errors);
    return true;
}

}
