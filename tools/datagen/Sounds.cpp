/*
 * Synthesises the game's sound effects from sines and filtered noise and writes them as WAV files.
 * Each generator starts from Silence, adds tones or noise, shapes them in place with LowPass,
 * Decay or Envelope, and returns a float signal of any loudness. GenerateSounds collects the
 * signals in a list, then ToWav scales each one to a common peak and converts it to 16 bits. The
 * generators that use chance share one CRandom, so the order in which they are called affects what
 * they produce.
 */
#include <cmath>
#include <string>
#include <vector>

#include "tools/datagen/Steps.h"

namespace datagen {

namespace {

// Mono at 22050 Hz: 3D sounds must be mono, and the data stays small.
constexpr int kRate = 22050;
constexpr float kTwoPi = 6.2831853f;

typedef std::vector<float> Signal;

// A fraction of a sample is dropped: 0.35 s gives 7717 samples, not 7717.5.
Signal Silence(float seconds) { return Signal(static_cast<size_t>(seconds * kRate), 0.0f); }

float Time(size_t i) { return static_cast<float>(i) / kRate; }

// Attack and release in seconds; a linear ramp at each end.
void Envelope(Signal& s, float attack, float release) {
    const float length = Time(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const float t = Time(i);
        float g = 1.0f;
        if (attack > 0.0f && t < attack) g = t / attack;
        // Where the two ramps overlap in a short sound, the lower gain wins.
        if (release > 0.0f && length - t < release) g = std::fmin(g, (length - t) / release);
        s[i] *= g;
    }
}

void Decay(Signal& s, float perSecond) {
    for (size_t i = 0; i < s.size(); ++i) s[i] *= std::exp(-perSecond * Time(i));
}

// One-pole low-pass; cutoff in hertz.
void LowPass(Signal& s, float cutoff) {
    // The share of the gap to the input that is closed at each sample: a cutoff of 600 Hz gives
    // about 0.16, and a lower cutoff gives less and so a duller sound.
    const float a = 1.0f - std::exp(-kTwoPi * cutoff / kRate);
    float y = 0.0f;
    for (float& x : s) {
        y += a * (x - y);
        x = y;
    }
}

void AddNoise(Signal& s, CRandom& rng, float amplitude) {
    for (float& x : s) x += rng.Range(-amplitude, amplitude);
}

// A tone with a few harmonics of falling strength; `harmonics` 1 is a plain sine.
void AddTone(Signal& s, float hertz, float amplitude, int harmonics, size_t from = 0, size_t to = 0) {
    // A `to` of 0 means up to the end. The phase below is worked out from the time alone, which
    // suits only a fixed pitch; sounds with a gliding pitch add up their own phase instead.
    if (to == 0 || to > s.size()) to = s.size();
    for (size_t i = from; i < to; ++i)
        for (int h = 1; h <= harmonics; ++h) s[i] += amplitude / h * std::sin(kTwoPi * hertz * h * Time(i));
}

Bytes ToWav(const Signal& s) {
    float peak = 0.0f;
    for (float x : s) peak = std::fmax(peak, std::fabs(x));
    // Brings the loudest sample to 0.85 of full scale, about 27852, so only the proportions within
    // a signal matter to the generators. An all-zero signal gets gain 0 rather than a division by
    // zero.
    const float gain = peak > 0.0f ? 0.85f / peak : 0.0f;
    std::vector<int16_t> samples(s.size());
    for (size_t i = 0; i < s.size(); ++i) samples[i] = static_cast<int16_t>(std::lround(s[i] * gain * 32767.0f));
    return EncodeWav16(samples, 1, kRate);
}

Signal Beep(float hertz, float seconds) {
    Signal s = Silence(seconds);
    AddTone(s, hertz, 1.0f, 3);
    Envelope(s, 0.005f, 0.02f);
    return s;
}

// Loops seamlessly: every partial makes whole cycles in the one-second length.
Signal EngineIdle(float fundamental, CRandom& rng) {
    Signal s = Silence(1.0f);
    for (int h = 1; h <= 8; ++h) AddTone(s, fundamental * h, rng.Range(0.3f, 1.0f) / h, 1);
    // The throb runs at half the fundamental, so the fundamental must be an even whole number for
    // the loop to close: 30 gives 15 throbs in the second, while 25 would give 12.5 and a break at
    // the join.
    const float firing = fundamental / 2.0f;
    for (size_t i = 0; i < s.size(); ++i) s[i] *= 0.7f + 0.3f * std::sin(kTwoPi * firing * Time(i));
    return s;
}

Signal EngineStart(float fundamental, CRandom& rng) {
    Signal s = Silence(1.4f);
    double phase = 0.0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Negative while cranking, where it goes unused. For a fundamental of 30 the pitch falls
        // from 48 Hz at 0.6 s to 30 Hz at 1.1 s and stays there.
        const float t = Time(i);
        // Cranking, then the engine catches and settles on its idle.
        const float settle = std::fmin(1.0f, (t - 0.6f) / 0.5f);
        const float hertz = t < 0.6f ? 8.0f + 6.0f * std::sin(kTwoPi * 3.0f * t) : fundamental * (1.6f - 0.6f * settle);
        // The phase is counted in cycles and added up sample by sample, so the waveform stays
        // continuous when the pitch jumps at 0.6 s.
        phase += hertz / kRate;
        float v = 0.0f;
        for (int h = 1; h <= 6; ++h) v += std::sin(static_cast<float>(kTwoPi * phase * h)) / h;
        s[i] = v * (t < 0.6f ? 0.4f : 1.0f);
    }
    // The noise is made apart so that the low-pass leaves the engine's tone alone.
    Signal noise = Silence(1.4f);
    AddNoise(noise, rng, 0.3f);
    LowPass(noise, 600.0f);
    for (size_t i = 0; i < s.size(); ++i) s[i] += noise[i];
    Envelope(s, 0.02f, 0.1f);
    return s;
}

Signal Horn(float hertz) {
    Signal s = Silence(0.8f);
    AddTone(s, hertz, 1.0f, 6);
    AddTone(s, hertz * 1.26f, 0.8f, 6);  // a major third above
    Envelope(s, 0.02f, 0.05f);
    return s;
}

Signal Hit(float hertz, float seconds, CRandom& rng) {
    Signal s = Silence(seconds);
    AddTone(s, hertz, 1.0f, 2);
    AddNoise(s, rng, 0.8f);
    LowPass(s, 2500.0f);
    // Dividing by the length makes a hit of any duration end at e^-12 of its strength, so it needs
    // no release ramp.
    Decay(s, 12.0f / seconds);
    return s;
}

Signal Explosion(float seconds, float cutoff, CRandom& rng) {
    Signal s = Silence(seconds);
    AddNoise(s, rng, 1.0f);
    LowPass(s, cutoff);
    LowPass(s, cutoff);
    // Added after both filter passes, so they dull only the noise.
    AddTone(s, 45.0f, 0.4f, 1);
    Decay(s, 5.0f / seconds);
    // The decay still leaves e^-5, about 0.7%, at the end; the release ramp takes that down.
    Envelope(s, 0.003f, 0.05f);
    return s;
}

// A skid squeal: a wavering high tone over hiss; 1 s, loops.
Signal Skid(CRandom& rng) {
    Signal s = Silence(1.0f);
    double phase = 0.0;
    for (size_t i = 0; i < s.size(); ++i) {
        // The pitch swings between 1040 and 1160 Hz. Four whole swings round a mean of 1100 make
        // 1100 whole cycles in the second, so the tone meets itself at the loop point.
        phase += (1100.0f + 60.0f * std::sin(kTwoPi * 4.0f * Time(i))) / kRate;
        s[i] = std::sin(static_cast<float>(kTwoPi * phase)) + rng.Range(-0.4f, 0.4f);
    }
    return s;
}

// Gravel under the tyres: dense random crackle; 1 s, loops.
Signal Gravel(CRandom& rng) {
    Signal s = Silence(1.0f);
    AddNoise(s, rng, 0.15f);
    for (int n = 0; n < 400; ++n) {
        // The last possible start leaves room for the whole 60-sample burst, as the loop below
        // does not check the end.
        const size_t at = static_cast<size_t>(rng.Int(0, static_cast<int>(s.size()) - 60));
        const float a = rng.Range(0.3f, 1.0f) * (rng.Next() & 1 ? 1.0f : -1.0f);
        for (size_t k = 0; k < 60; ++k) s[at + k] += a * std::exp(-0.12f * k) * std::sin(0.9f * k);
    }
    LowPass(s, 5000.0f);
    return s;
}

// A police siren wailing between two pitches, two seconds per sweep; loops.
Signal Siren() {
    Signal s = Silence(2.0f);
    double phase = 0.0;
    for (size_t i = 0; i < s.size(); ++i) {
        // One full swing between 600 and 1300 Hz takes the 2 s; the mean of 950 gives 1900 whole
        // cycles, which closes the loop.
        phase += (950.0f + 350.0f * std::sin(kTwoPi * 0.5f * Time(i))) / kRate;
        const float p = static_cast<float>(kTwoPi * phase);
        s[i] = std::sin(p) + 0.3f * std::sin(2.0f * p) + 0.15f * std::sin(3.0f * p);
    }
    return s;
}

Signal GearChange(float hertz, CRandom& rng) {
    Signal s = Hit(hertz, 0.18f, rng);
    Signal click = Beep(hertz * 6.0f, 0.03f);
    // The click must not be longer than the hit, since only its own length bounds this loop; here
    // it is 0.03 s against 0.18 s.
    for (size_t i = 0; i < click.size(); ++i) s[i] += 0.5f * click[i];
    return s;
}

// Wind through the town gate: low rumbling noise swelling twice in its 4 s; loops.
Signal Wind(CRandom& rng) {
    Signal s = Silence(4.0f);
    AddNoise(s, rng, 1.0f);
    LowPass(s, 400.0f);
    LowPass(s, 400.0f);
    for (size_t i = 0; i < s.size(); ++i) s[i] *= 0.6f + 0.4f * std::sin(kTwoPi * 0.5f * Time(i));
    return s;
}

Signal Reload(CRandom& rng) {
    Signal s = Silence(0.35f);
    for (float at : {0.0f, 0.2f}) {
        // Each click draws fresh noise, so the two differ slightly.
        Signal click = Hit(1400.0f, 0.1f, rng);
        const size_t from = static_cast<size_t>(at * kRate);
        for (size_t i = 0; i < click.size() && from + i < s.size(); ++i) s[from + i] += click[i];
    }
    return s;
}

}

bool GenerateSounds(CDataDir& dir) {
    // Adding, removing or moving a sound that draws from this generator changes the random ones
    // after it. Beep, Horn and Siren draw nothing.
    CRandom rng(0x534f554e);
    struct SSound {
        std::string name;
        Signal signal;
    };
    std::vector<SSound> sounds;
    sounds.push_back({"sounds\\pip.wav", Beep(1760.0f, 0.09f)});
    sounds.push_back({"sounds\\peep.wav", Skid(rng)});
    sounds.push_back({"sounds\\zwirek.wav", Gravel(rng)});
    sounds.push_back({"sounds\\siren1.wav", Siren()});
    sounds.push_back({"sounds\\expl_big.wav", Explosion(1.8f, 500.0f, rng)});
    sounds.push_back({"sounds\\zmiana_biegu_04c.wav", GearChange(180.0f, rng)});
    sounds.push_back({"sounds\\zmiana_biegu_05c.wav", GearChange(220.0f, rng)});
    sounds.push_back({"sounds\\engine_idle02.wav", EngineIdle(30.0f, rng)});
    sounds.push_back({"sounds\\engine_idle04.wav", EngineIdle(24.0f, rng)});
    const float hornPitch[5] = {330.0f, 294.0f, 262.0f, 220.0f, 196.0f};
    const float enginePitch[5] = {30.0f, 28.0f, 25.0f, 24.0f, 22.0f};
    const float hitPitch[5] = {90.0f, 120.0f, 70.0f, 150.0f, 60.0f};
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i + 1);
        sounds.push_back({"sounds\\horn" + n + ".wav", Horn(hornPitch[i])});
        sounds.push_back({"sounds\\engine_start0" + n + ".wav", EngineStart(enginePitch[i], rng)});
        sounds.push_back({"sounds\\hit" + n + ".wav", Hit(hitPitch[i], 0.25f + 0.04f * i, rng)});
    }
    sounds.push_back({"sounds\\weapons\\exp1.wav", Explosion(1.0f, 900.0f, rng)});
    sounds.push_back({"sounds\\weapons\\exp5.wav", Explosion(1.3f, 700.0f, rng)});
    sounds.push_back({"sounds\\weapons\\reload\\reload1.wav", Reload(rng)});
    sounds.push_back({"sounds\\wiatr.wav", Wind(rng)});
    // Explosions pick among five; these three come last so the sounds above stay as they were.
    sounds.push_back({"sounds\\weapons\\exp2.wav", Explosion(0.8f, 1200.0f, rng)});
    sounds.push_back({"sounds\\weapons\\exp3.wav", Explosion(1.5f, 600.0f, rng)});
    sounds.push_back({"sounds\\weapons\\exp4.wav", Explosion(1.1f, 1000.0f, rng)});

    bool ok = true;
    // Write comes before `&& ok`, so the remaining sounds are still written after one fails.
    for (const SSound& s : sounds) ok = dir.Write(s.name, ToWav(s.signal)) && ok;
    return ok;
}

}
