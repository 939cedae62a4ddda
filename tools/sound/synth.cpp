// Synthesises every sound the game plays by name, as 16-bit mono WAV at 22050 Hz.
// Deterministic: the same files on every run and machine (own noise source, no clock).
//
//   g++ -std=c++20 -O2 tools/sound/synth.cpp -o /tmp/synth && /tmp/synth OUT_DIR
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Shared by the generators and the WAV header. Nothing above half of it, 11025 Hz, can be
// represented; the limit of 0.45 * kRate used below is 9922.5 Hz.
constexpr int kRate = 22050;
constexpr double kTau = 2.0 * std::numbers::pi;

using Buffer = std::vector<float>;

// Rounds to the nearest sample: 0.004 s is 88.2, so 88.
int Samples(double seconds) {
    return static_cast<int>(std::lround(seconds * kRate));
}

// Note 69 is 440 Hz and each 12 notes double it: Midi(81) is 880.
double Midi(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// xorshift32: std's distributions differ between libraries, this does not.
class Noise {
  public:
    // A state of 0 would stay 0 through every shift and xor, so a zero seed becomes 1.
    explicit Noise(uint32_t seed) : s_(seed ? seed : 1) {}
    double Next() {  // uniform in [-1, 1)
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_ / 2147483648.0 - 1.0;
    }

  private:
    uint32_t s_;
};

// RBJ cookbook biquad.
class Biquad {
  public:
    enum class Kind { kLowPass, kHighPass, kBandPass };
    Biquad(Kind kind, double freq, double q) { Set(kind, freq, q); }

    // Replaces the coefficients and leaves z1_ and z2_ alone. They are divided by a0 here once,
    // which spares Process a division for each sample.
    void Set(Kind kind, double freq, double q) {
        // Keeps the frequency off 0 and off half the sample rate, where sin(w) and with it alpha
        // shrink to nothing.
        freq = std::clamp(freq, 10.0, kRate * 0.45);
        double w = kTau * freq / kRate, cw = std::cos(w), alpha = std::sin(w) / (2.0 * q);
        double a0 = 1.0 + alpha;
        switch (kind) {
            case Kind::kLowPass:
                b0_ = (1.0 - cw) / 2.0, b1_ = 1.0 - cw, b2_ = (1.0 - cw) / 2.0;
                break;
            case Kind::kHighPass:
                b0_ = (1.0 + cw) / 2.0, b1_ = -(1.0 + cw), b2_ = (1.0 + cw) / 2.0;
                break;
            case Kind::kBandPass:
                b0_ = alpha, b1_ = 0.0, b2_ = -alpha;
                break;
        }
        b0_ /= a0, b1_ /= a0, b2_ /= a0;
        a1_ = -2.0 * cw / a0, a2_ = (1.0 - alpha) / a0;
    }

    // Carries the last two samples' history in z1_ and z2_, so it must be called once per sample
    // and in order. z1_ is updated first because it needs the old z2_.
    double Process(double x) {
        double y = b0_ * x + z1_;
        z1_ = b1_ * x - a1_ * y + z2_;
        z2_ = b2_ * x - a2_ * y;
        return y;
    }

  private:
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0, z1_ = 0, z2_ = 0;
};

using Kind = Biquad::Kind;

// Adds f(t) for t in [0, length) seconds at `start` seconds, fading its last 4 ms; wraps around
// the end when `wrap` is set, which is what lets the music's last notes ring on into its first
// bar.
void Add(Buffer& out, double start, double length, const std::function<double(double)>& f,
         bool wrap = false) {
    // f is called once per sample with t rising from 0. The callers rely on that: many of their
    // lambdas advance a phase, a filter or a noise source at each call.
    int first = Samples(start), n = Samples(length);
    int size = static_cast<int>(out.size());
    // At least 1, so the division below is never by zero, and otherwise at most a quarter of the
    // note. A 0.3 s note has 6615 samples and fades over the last 88.
    int fade = std::max(1, std::min(Samples(0.004), n / 4));  // a cut-off note would click
    for (int i = 0; i < n; ++i) {
        int at = first + i;
        if (wrap) {
            // In a loop of 588000 samples, position 588010 lands on 10. The buffer must not be
            // empty here.
            at %= size;
        } else if (at >= size) {
            // What runs past the end is thrown away without the fade below; Edges later smooths
            // the end of the whole effect.
            break;
        }
        double tail = i >= n - fade ? static_cast<double>(n - i) / fade : 1.0;
        // Mixes into what is there, with no limit on the sum; Normalize brings the level back at
        // the end.
        out[at] += static_cast<float>(tail * f(static_cast<double>(i) / kRate));
    }
}

// Rises in a straight line from 0 to 1 over `a` seconds: with a = 0.004, t = 0.002 gives 0.5.
double Attack(double t, double a) {
    return t < a ? t / a : 1.0;
}

// Plucked string by additive partials: higher partials die sooner; exact pitch at any note.
double Pluck(double t, double freq, double decay, double brightness = 1.0) {
    double v = 0.0;
    for (int h = 1; h <= 8; ++h) {
        // Partials above the limit would fold back as false lower tones. At 1500 Hz the sixth,
        // 9000 Hz, still sounds and the seventh, 10500 Hz, ends the loop.
        if (freq * h > kRate * 0.45) break;
        // brightness scales every partial but the fundamental: at 0.8 the second has 0.406 * 0.8,
        // about 0.325.
        double amp = std::pow(static_cast<double>(h), -1.3) * (h == 1 ? 1.0 : brightness);
        // Partial h fades 1 + 0.6 * (h - 1) times as fast as the first, so the eighth fades 5.2
        // times as fast.
        v += amp * std::exp(-t * (1.0 + 0.6 * (h - 1)) / decay) * std::sin(kTau * freq * h * t);
    }
    return v * Attack(t, 0.004);
}

// Struck metal: inharmonic partials, the high ones short.
double Bell(double t, double freq, double decay) {
    constexpr std::array<double, 5> kRatio = {1.0, 2.76, 5.40, 8.93, 13.34};
    constexpr std::array<double, 5> kAmp = {1.0, 0.55, 0.3, 0.16, 0.08};
    double v = 0.0;
    for (size_t k = 0; k < kRatio.size(); ++k) {
        // Ratios rise, so the first one too high ends the loop. Note 103 is about 3136 Hz: its
        // second partial is 8655 Hz and its third would be 16934, so two sound.
        if (freq * kRatio[k] > kRate * 0.45) break;
        v += kAmp[k] * std::exp(-t * (1.0 + 1.5 * k) / decay) *
             std::sin(kTau * freq * kRatio[k] * t);
    }
    return v * Attack(t, 0.002);
}

// Soft mallet: a few harmonics, quick fade of the upper ones.
double Mallet(double t, double freq, double decay) {
    // Has no frequency limit of its own, so the third harmonic must stay below 11025 Hz. The
    // highest note passed in is 91, about 1568 Hz, whose third is 4704.
    return Attack(t, 0.003) * (std::exp(-t / decay) * std::sin(kTau * freq * t) +
                               0.35 * std::exp(-t * 3.0 / decay) * std::sin(kTau * 2 * freq * t) +
                               0.12 * std::exp(-t * 6.0 / decay) * std::sin(kTau * 3 * freq * t));
}

// Scales up or down so that the largest sample, of either sign, lands on `peak`. A silent buffer
// is left as it is, since dividing by its top would be dividing by zero.
void Normalize(Buffer& b, double peak) {
    float top = 0.0f;
    for (float v : b)
        top = std::max(top, std::abs(v));
    if (top <= 0.0f) return;
    for (float& v : b)
        v = static_cast<float>(v * peak / top);
}

// A short fade on both ends so no effect starts or stops with a click.
void Edges(Buffer& b, double fade_in = 0.002, double fade_out = 0.02) {
    // Limited to the buffer's length so that a short effect is not indexed out of range. The first
    // and the last sample are multiplied by 0; a fade of no samples skips its loop and so its
    // division.
    int in = std::min<int>(Samples(fade_in), static_cast<int>(b.size()));
    int out = std::min<int>(Samples(fade_out), static_cast<int>(b.size()));
    for (int i = 0; i < in; ++i)
        b[i] *= static_cast<float>(i) / in;
    for (int i = 0; i < out; ++i)
        b[b.size() - 1 - i] *= static_cast<float>(i) / out;
}

// Fades the ends first so that the loudest point, not a faded one, sets the level.
void Finish(Buffer& b, double peak, double fade_in = 0.002, double fade_out = 0.02) {
    Edges(b, fade_in, fade_out);
    Normalize(b, peak);
}

// Writes the header and samples byte by byte, low byte first as WAV requires, so the result does
// not depend on the machine's byte order.
bool WriteWav(const std::filesystem::path& file, const Buffer& b) {
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            out.put(static_cast<char>((v >> (8 * k)) & 0xFF));
    };
    auto u16 = [&](uint16_t v) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>(v >> 8));
    };
    uint32_t data = static_cast<uint32_t>(b.size() * 2);
    out.write("RIFF", 4);
    // The size leaves out the first 8 bytes of the file: 4 for "WAVE", 24 for the format chunk and
    // 8 for the data chunk's header make 36, plus the samples.
    u32(36 + data);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(kRate);
    // Bytes per second, then below it bytes per sample frame and bits per sample; all three follow
    // from 16-bit mono and must change with it.
    u32(kRate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(data);
    for (float v : b) {
        // Clamped first, because a value beyond the 16-bit range would wrap to the opposite sign.
        // 1.0 becomes 32767 and -1.0 becomes -32767.
        long s = std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
        u16(static_cast<uint16_t>(static_cast<int16_t>(s)));
    }
    // A file that could not be opened leaves the stream failed through all the writes above, so it
    // shows here too.
    return static_cast<bool>(out);
}

// ---------------------------------------------------------------------------------------------
// Effects

Buffer Click() {
    Buffer b(Samples(0.12));
    // Each sound has its own noise with its own fixed seed, so changing one sound leaves the noise
    // in the others as it was.
    Noise noise(11);
    Biquad band(Kind::kBandPass, 3800, 2.5);
    Add(b, 0, 0.12, [&](double t) {
        // The 2.5 ms decay shapes the noise before the filter, so the filter rings on after the
        // burst.
        double n = band.Process(noise.Next() * std::exp(-t / 0.0025));
        return 1.6 * n + 0.5 * std::exp(-t / 0.006) * std::sin(kTau * 2200 * t);
    });
    // Fades in over 11 samples instead of the default 44, as the burst is over in a few
    // milliseconds and a longer fade would dull it.
    Finish(b, 0.8, 0.0005, 0.01);
    return b;
}

// A move the rules do not allow: two short low buzzes, soft enough not to startle.
Buffer Refused() {
    Buffer b(Samples(0.26));
    Biquad soft(Kind::kLowPass, 900, 0.7);
    double phase = 0.0;
    Add(b, 0, 0.26, [&](double t) {
        // phase counts cycles, and its fraction decides the half of the square wave: 180 Hz is
        // 122.5 samples a cycle.
        phase += 180.0 / kRate;
        const double square = phase - std::floor(phase) < 0.5 ? 1.0 : -1.0;
        // Two buzzes of 90 ms with 40 ms between them. The gate acts before the filter, which
        // rounds off its abrupt edges.
        const double gate = (t < 0.09 || (t > 0.13 && t < 0.22)) ? 1.0 : 0.0;
        return soft.Process(square * gate);
    });
    Finish(b, 0.3, 0.004, 0.03);
    return b;
}

// The last seconds of a turn: a short bright tick, one a second.
Buffer LowTime() {
    Buffer b(Samples(0.09));
    Add(b, 0, 0.09, [&](double t) {
        return std::exp(-t / 0.018) * (std::sin(kTau * 1760 * t) + 0.3 * std::sin(kTau * 3520 * t));
    });
    Finish(b, 0.6, 0.0005, 0.01);
    return b;
}

Buffer GoatMove() {
    Buffer b(Samples(0.5));
    Noise noise(23);
    Biquad knock(Kind::kBandPass, 1400, 1.5);
    // wooden tap: damped modes of a small block
    Add(b, 0, 0.15, [&](double t) {
        // The higher the mode, the faster it dies, which leaves the 520 Hz one as the body of the
        // tap.
        return 0.7 * std::exp(-t / 0.035) * std::sin(kTau * 520 * t) +
               0.35 * std::exp(-t / 0.022) * std::sin(kTau * 1230 * t) +
               0.2 * std::exp(-t / 0.012) * std::sin(kTau * 2150 * t) +
               0.8 * knock.Process(noise.Next() * std::exp(-t / 0.003));
    });
    // bleat: a buzzy voice, shaken at ~24 Hz, through "eh" formants
    std::array<Biquad, 3> formant = {Biquad(Kind::kBandPass, 620, 4),
                                     Biquad(Kind::kBandPass, 1750, 7),
                                     Biquad(Kind::kBandPass, 2600, 9)};
    double phase = 0.0;
    Add(b, 0.07, 0.42, [&](double t) {
        // Sinks by 60 Hz a second, about 25 Hz over the 0.42 s, with a 5 Hz waver of 6 Hz either
        // way.
        double f0 = 430.0 - 60.0 * t + 6.0 * std::sin(kTau * 5.0 * t);
        // Adds up the frequency sample by sample. With a changing pitch, sin(kTau * f0 * t) would
        // shift the phase of all the time gone by and sound a different pitch.
        phase += f0 / kRate;
        double saw = 2.0 * (phase - std::floor(phase)) - 1.0;
        double shake = 0.55 + 0.45 * std::sin(kTau * 24.0 * t);
        // Swells for 40 ms, holds until 0.22 s, then dies away; the max keeps the exponent at 0
        // until then.
        double env = Attack(t, 0.04) * std::exp(-std::max(0.0, t - 0.22) / 0.07);
        double x = saw * shake * env;
        // The three filters hear the same x side by side, not one after another, so each adds its
        // own resonance.
        return 0.22 *
               (formant[0].Process(x) + 0.8 * formant[1].Process(x) + 0.35 * formant[2].Process(x));
    });
    Finish(b, 0.85);
    return b;
}

Buffer TigerMove() {
    Buffer b(Samples(0.75));
    Noise noise(37);
    Biquad low(Kind::kLowPass, 260, 0.8);
    double thud_phase = 0.0;
    Add(b, 0, 0.3, [&](double t) {
        // The thud's pitch drops from 115 Hz toward 45 Hz.
        thud_phase += (45.0 + 70.0 * std::exp(-t / 0.05)) / kRate;
        return std::exp(-t / 0.11) * std::sin(kTau * thud_phase) +
               1.5 * low.Process(noise.Next() * std::exp(-t / 0.02));
    });
    // growl: a low rough voice, its loudness rattling irregularly, through an "ah" throat
    Biquad f1(Kind::kBandPass, 520, 3), f2(Kind::kBandPass, 950, 4), top(Kind::kLowPass, 1400, 0.7);
    Noise jitter(41);
    double phase = 0.0, rattle = 0.0, wobble = 0.0;
    Add(b, 0.06, 0.66, [&](double t) {
        // Smooths the noise by keeping 99.5% of the old value, so it wanders slowly and stays
        // within -1..1. The same wobble moves both the pitch and the rattle.
        wobble = 0.995 * wobble + 0.005 * jitter.Next();
        phase += (78.0 + 14.0 * std::sin(kTau * 3.0 * t) + 120.0 * wobble) / kRate;
        rattle += (27.0 + 40.0 * wobble) / kRate;
        double saw = 2.0 * (phase - std::floor(phase)) - 1.0;
        // The absolute sine peaks once for each whole step of rattle, about 27 times a second, and
        // moves the loudness between 0.45 and 1.
        double rough = 0.45 + 0.55 * std::abs(std::sin(std::numbers::pi * rattle));
        double env = Attack(t, 0.12) * std::exp(-std::max(0.0, t - 0.3) / 0.12);
        // `noise` carries on from where the thud left it, so changing the thud's length also
        // changes the growl.
        double x = (saw + 0.35 * noise.Next()) * rough * env;
        return 0.9 * top.Process(f1.Process(x) + 0.7 * f2.Process(x) + 0.15 * x);
    });
    Finish(b, 0.9);
    return b;
}

Buffer GoatEaten() {
    Buffer b(Samples(0.85));
    Noise noise(53);
    for (int k = 0; k < 7; ++k) {  // crunches, each lower than the last
        // The second term adds 0, 10 or 20 ms in turn, so the crunches fall unevenly: 0, 0.09,
        // 0.18, 0.24, 0.33, 0.42 and 0.48 s.
        double start = 0.08 * k + 0.01 * ((k * 7) % 3);
        // From 3200 Hz down to about 446 Hz at the seventh.
        double centre = 3200.0 * std::pow(0.72, k);
        Biquad band(Kind::kBandPass, centre, 1.8);
        double loud = 1.0 - 0.08 * k;
        Add(b, start, 0.07, [&](double t) {
            double grit = noise.Next() * (0.6 + 0.4 * std::sin(kTau * 180 * t));
            return loud * band.Process(grit) * Attack(t, 0.002) * std::exp(-t / 0.018) * 2.5;
        });
    }
    double phase = 0.0;
    Add(b, 0.0, 0.75, [&](double t) {  // the falling cry under them
        // Falls from 620 Hz to about 119 Hz at 0.75 s.
        phase += (620.0 * std::exp(-t * 2.2)) / kRate;
        double sq = std::sin(kTau * phase) + 0.3 * std::sin(kTau * 3 * phase);
        return 0.28 * sq * Attack(t, 0.01) * std::exp(-t / 0.3);
    });
    // A closing thump that starts at 120 Hz and settles on 70 Hz.
    Add(b, 0.58, 0.25, [&](double t) {
        return 0.8 * std::exp(-t / 0.07) * std::sin(kTau * (70.0 + 50.0 * std::exp(-t / 0.03)) * t);
    });
    Finish(b, 0.85);
    return b;
}

Buffer WinnerSound() {
    Buffer b(Samples(1.7));
    constexpr std::array<int, 5> kNotes = {72, 76, 79, 84, 88};  // C E G C E, rising
    for (size_t k = 0; k < kNotes.size(); ++k) {
        double f = Midi(kNotes[k]);
        bool last = k + 1 == kNotes.size();
        // Later notes are shorter by their later start, so all of them reach exactly the end of
        // the buffer.
        Add(b, 0.11 * k, 1.7 - 0.11 * k,
            [f, last](double t) { return (last ? 0.9 : 0.7) * Mallet(t, f, last ? 0.55 : 0.22); });
    }
    for (int n : {84, 88, 91}) {  // the chord that stays
        double f = Midi(n);
        Add(b, 0.48, 1.2, [f](double t) { return 0.25 * Mallet(t, f, 0.5); });
    }
    Finish(b, 0.85, 0.002, 0.08);
    return b;
}

Buffer LoserSound() {
    Buffer b(Samples(1.7));
    constexpr std::array<int, 4> kNotes = {67, 63, 60, 55};  // G Eb C G: C minor, falling
    for (size_t k = 0; k < kNotes.size(); ++k) {
        double f = Midi(kNotes[k]);
        bool last = k + 1 == kNotes.size();
        // Notes start 0.3 s apart and last 0.37 s with the release, so they overlap slightly. The
        // last would end at 1.75 s; Add stops at 1.7 and the 80 ms fade in Finish closes it.
        double len = last ? 0.8 : 0.32;
        // Declared inside the loop so that each note starts with empty filters; in series they cut
        // the saw's harmonics more steeply than one would.
        Biquad soft(Kind::kLowPass, 1100, 0.7), softer(Kind::kLowPass, 1600, 0.7);
        double phase = 0.0;
        Add(b, 0.3 * k, len + 0.05, [&, f, last, len](double t) {
            // Sinks by 0.6 of a semitone a second, about half a semitone over the last note; its
            // vibrato grows in over 0.3 s.
            double droop = last ? std::pow(2.0, -0.6 * t / 12.0) : 1.0;
            double vib = last ? 1.0 + 0.006 * std::sin(kTau * 5.0 * t) * Attack(t, 0.3) : 1.0;
            phase += f * droop * vib / kRate;
            double saw = 2.0 * (phase - std::floor(phase)) - 1.0;
            double env = Attack(t, 0.03) * (t < len ? 1.0 : std::exp(-(t - len) / 0.015)) *
                         std::exp(-t / (last ? 0.6 : 0.5));
            return 0.6 * softer.Process(soft.Process(saw)) * env;
        });
    }
    Finish(b, 0.65, 0.002, 0.08);
    return b;
}

Buffer StarSound() {
    Buffer b(Samples(1.1));
    // Three bells enter 70 ms apart, each higher, quieter and shorter than the one before.
    Add(b, 0.0, 1.1, [](double t) { return Bell(t, Midi(91), 0.45); });
    Add(b, 0.07, 1.0, [](double t) { return 0.8 * Bell(t, Midi(96), 0.4); });
    Add(b, 0.14, 0.9, [](double t) { return 0.35 * Bell(t, Midi(103), 0.25); });
    Finish(b, 0.8, 0.001, 0.05);
    return b;
}

Buffer EmojiSound() {
    Buffer b(Samples(0.18));
    double phase = 0.0;
    Add(b, 0, 0.18, [&](double t) {
        // Rises from 280 Hz toward 980 Hz; after 20 ms it is at about 722.
        phase += (280.0 + 700.0 * (1.0 - std::exp(-t / 0.02))) / kRate;
        return Attack(t, 0.003) * std::exp(-t / 0.035) * std::sin(kTau * phase);
    });
    Finish(b, 0.85, 0.0005, 0.02);
    return b;
}

Buffer IncomingMsg() {
    Buffer b(Samples(0.6));
    for (auto [start, note] : {std::pair{0.0, 81}, std::pair{0.13, 88}}) {  // A5 then E6
        double f = Midi(note);
        Add(b, start, 0.6 - start, [f](double t) {
            return Attack(t, 0.004) * std::exp(-t / 0.13) *
                   (std::sin(kTau * f * t) + 0.2 * std::sin(kTau * 2 * f * t));
        });
    }
    Finish(b, 0.8, 0.001, 0.03);
    return b;
}

// ---------------------------------------------------------------------------------------------
// Music: 12 bars at 108 beats a minute in D major (exactly 588000 samples). Every note is
// written modulo the length, so the loop point is seamless; nothing is faded.

constexpr double kBpm = 108.0;
// A beat is exactly 12250 samples and an eighth 6125, so notes start on whole samples. Another
// tempo may not divide so evenly.
constexpr double kBeat = 60.0 / kBpm;
constexpr double kBar = 4.0 * kBeat;
constexpr int kBars = 12;

struct Note {
    double at;      // in eighths from the start of the bar
    int midi;       // 0 = rest
    double length;  // in eighths
};

// Applies y[n] = x[n] + g * y[n - d] around the loop; a few passes settle the wrap-around.
void LoopEcho(Buffer& b, double delay, double gain) {
    // The delay must not exceed the loop, or the index below could go negative.
    int d = Samples(delay), n = static_cast<int>(b.size());
    Buffer dry = b;
    // b is changed in place, so b[i - d] already holds its own echo and repeats fade by `gain`
    // each time. The first d samples read the loop's end, which in the first pass is still dry;
    // later passes find it with its echoes.
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < n; ++i)
            b[i] = dry[i] + static_cast<float>(gain) * b[(i - d + n) % n];
    }
}

Buffer BgMusic() {
    const int total = static_cast<int>(std::lround(kBars * kBar * kRate));
    // Taken back from the rounded sample count, so the drone below fits the buffer's real length.
    const double loop = static_cast<double>(total) / kRate;
    const double eighth = kBeat / 2.0;
    // Kept apart until the end because the echo is meant for the tune alone.
    Buffer melody(total, 0.0f), backing(total, 0.0f);

    // chord roots and triads per bar (bar 7 splits G | A)
    struct Chord {
        double at;  // beats into the bar
        std::array<int, 3> tones;
        int root;
    };
    // One entry per bar, read by bar number without a check, so this table and the tune need kBars
    // entries each. Each root is the chord's first tone an octave down.
    const std::vector<std::vector<Chord>> chords = {
        {{0, {50, 54, 57}, 38}},
        {{0, {47, 50, 54}, 35}},
        {{0, {43, 47, 50}, 31}},
        {{0, {45, 49, 52}, 33}},
        {{0, {50, 54, 57}, 38}},
        {{0, {47, 50, 54}, 35}},
        {{0, {43, 47, 50}, 31}, {2, {45, 49, 52}, 33}},
        {{0, {50, 54, 57}, 38}},
        {{0, {43, 47, 50}, 31}},
        {{0, {50, 54, 57}, 38}},
        {{0, {52, 55, 59}, 40}},
        {{0, {45, 49, 52}, 33}},
    };
    // A bar holds 8 eighths; a note that goes beyond them sounds into the next bar.
    const std::vector<std::vector<Note>> tune = {
        {{0, 69, 2}, {2, 66, 1}, {3, 69, 1}, {4, 71, 2}, {6, 69, 2}},
        {{0, 66, 2}, {2, 62, 1}, {3, 64, 1}, {4, 66, 4}},
        {{0, 62, 1}, {1, 64, 1}, {2, 67, 2}, {4, 71, 2}, {6, 69, 2}},
        {{0, 64, 3}, {3, 66, 1}, {4, 64, 4}},
        {{0, 69, 2}, {2, 74, 2}, {4, 71, 1}, {5, 69, 1}, {6, 66, 2}},
        {{0, 71, 2}, {2, 69, 1}, {3, 66, 1}, {4, 62, 4}},
        {{0, 67, 2}, {2, 71, 2}, {4, 69, 2}, {6, 73, 2}},
        {{0, 74, 6}},
        {{0, 71, 2}, {2, 74, 2}, {4, 76, 2}, {6, 74, 2}},
        {{0, 69, 2}, {2, 66, 2}, {4, 69, 4}},
        {{0, 67, 2}, {2, 64, 2}, {4, 71, 2}, {6, 67, 2}},
        {{0, 69, 2}, {2, 67, 1}, {3, 66, 1}, {4, 64, 4}},
    };

    for (int bar = 0; bar < kBars; ++bar) {
        double t0 = bar * kBar;
        for (const Note& n : tune[bar]) {
            if (n.midi == 0) continue;
            double f = Midi(n.midi), len = n.length * eighth;
            // Each note gets 1.2 s beyond its written length to ring out. The last one ends
            // exactly at the loop's end, so its whole tail, 26460 samples, lands at the start.
            Add(
                melody, t0 + n.at * eighth, len + 1.2,
                [f, len](double t) {
                    double hold = t < len ? 1.0 : std::exp(-(t - len) / 0.25);
                    return 0.32 * Pluck(t, f, 0.7, 0.8) * hold;
                },
                true);
        }
        const auto& bar_chords = chords[bar];
        for (size_t c = 0; c < bar_chords.size(); ++c) {
            // Chord positions count beats, while the tune's count eighths.
            double start = t0 + bar_chords[c].at * kBeat;
            // A chord lasts until the next one in its bar, or to the bar's end: in the split bar G
            // runs from beat 0 to 2 and A from 2 to 4.
            double end = c + 1 < bar_chords.size() ? t0 + bar_chords[c + 1].at * kBeat : t0 + kBar;
            double len = end - start;
            for (int tone : bar_chords[c].tones) {  // pad: two slightly detuned sines
                double f = Midi(tone);
                Add(
                    backing, start, len + 0.8,
                    [f, len](double t) {
                        double env =
                            Attack(t, 0.35) * (t < len ? 1.0 : std::exp(-(t - len) / 0.25));
                        // The second sine is 0.4% sharp, so the two drift in and out of step: at
                        // 220 Hz that is a slow beat of 0.88 Hz.
                        return 0.055 * env *
                               (std::sin(kTau * f * t) + 0.7 * std::sin(kTau * f * 1.004 * t) +
                                0.15 * std::sin(kTau * 2 * f * t));
                    },
                    true);
            }
            double fr = Midi(bar_chords[c].root);  // bass on the beats that start a half bar
            // A full bar gets notes on beats 0 and 2, half a bar gets one. The 0.01 keeps rounding
            // in len / kBeat from letting in an extra note on the closing beat.
            for (double beat = bar_chords[c].at; beat < bar_chords[c].at + len / kBeat - 0.01;
                 beat += 2.0) {
                Add(
                    backing, t0 + beat * kBeat, 1.3,
                    [fr](double t) { return 0.3 * Pluck(t, fr, 0.45, 0.5); }, true);
            }
        }
        // hand drum: a low "dha" and a light "ta"
        for (double step : {0.0, 3.0, 4.0}) {
            Add(
                backing, t0 + step * eighth, 0.3,
                [step](double t) {
                    double f = 150.0 + 90.0 * std::exp(-t / 0.015);
                    return (step == 0.0 ? 0.34 : 0.24) * std::exp(-t / 0.09) *
                           std::sin(kTau * f * t);
                },
                true);
        }
        for (double step : {2.0, 6.0, 7.0}) {
            // Steps stay below 8, so bar * 8 + step gives each hit a seed of its own, and no two
            // hits share the same noise.
            Noise noise(static_cast<uint32_t>(100 + bar * 8 + static_cast<int>(step)));
            Biquad band(Kind::kBandPass, 2600, 2.0);
            Add(
                backing, t0 + step * eighth, 0.12,
                [&, step](double t) {
                    double ring = std::exp(-t / 0.05) * std::sin(kTau * 520 * t) * 0.3;
                    return (step == 7.0 ? 0.06 : 0.12) *
                           (band.Process(noise.Next()) * 3.0 * std::exp(-t / 0.012) + ring);
                },
                true);
        }
    }
    // a faint drone on D and A, tuned to whole cycles per loop so it joins up too
    for (auto [note, amp] : {std::pair{38, 0.05}, std::pair{45, 0.03}}) {
        // Note 38, 73.416 Hz, would make 1957.77 cycles in the loop; rounding to 1958 moves it to
        // 73.425 Hz, too little to hear.
        double f = std::round(Midi(note) * loop) / loop;
        double sway = 3.0 / loop;  // three slow swells a loop
        Add(
            backing, 0, loop,
            [f, amp, sway](double t) {
                return amp * (0.75 + 0.25 * std::sin(kTau * sway * t)) * std::sin(kTau * f * t);
            },
            true);
    }
    // Done before the backing is mixed in. Three eighths are 18375 samples, about 0.83 s.
    LoopEcho(melody, 3.0 * eighth, 0.28);
    for (int i = 0; i < total; ++i)
        melody[i] += backing[i];
    // Normalize and not Finish, because Finish would fade both ends and leave a gap at the loop
    // point.
    Normalize(melody, 0.7);
    return melody;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    // A folder that already exists is no error, so the program can run again over its earlier
    // output.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    // Each name becomes the file's name, so it must match the name the game plays the sound by.
    const std::vector<std::pair<std::string, Buffer (*)()>> sounds = {
        {"BgMusic", BgMusic},         {"Click", Click},         {"GoatMove", GoatMove},
        {"TigerMove", TigerMove},     {"GoatEaten", GoatEaten}, {"WinnerSound", WinnerSound},
        {"LoserSound", LoserSound},   {"StarSound", StarSound}, {"EmojiSound", EmojiSound},
        {"IncomingMsg", IncomingMsg}, {"Refused", Refused},     {"LowTime", LowTime},
    };
    int failures = 0;
    for (const auto& [name, make] : sounds) {
        Buffer b = make();
        std::filesystem::path file = dir / (name + ".wav");
        if (!WriteWav(file, b)) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            ++failures;
            // One file that cannot be written does not stop the rest; the exit code still reports
            // it at the end.
            continue;
        }
        std::printf("%-12s %7.3f s\n", name.c_str(), static_cast<double>(b.size()) / kRate);
    }
    return failures ? 1 : 0;
}
