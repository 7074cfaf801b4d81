#pragma once
// What every benchmark shares: the quick (smoke) mode, order statistics of timings, the process's
// processor time and memory figures, and the one JSON line of figures that each benchmark prints
// beside its text, so that runs can be compared. With QZ_BENCH_JSON naming a file, the line is
// appended there as well.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace benchreport {

// QZ_BENCH_QUICK set (and not "0"): a brief run that only shows the benchmark works.
inline bool Quick() {
    const char* q = std::getenv("QZ_BENCH_QUICK");
    return q && *q && std::strcmp(q, "0") != 0;
}

// The q-quantile (0..1) of the values, by linear interpolation; 0 for none.
inline double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const size_t lo = static_cast<size_t>(at);
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

inline double Median(const std::vector<double>& v) { return Quantile(v, 0.5); }

// A size line of /proc/self/status ("VmHWM:" the peak, "VmRSS:" now) in bytes; 0 when it is missing.
inline uint64_t MemoryBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, n, key) == 0) return std::strtoull(line.c_str() + n, nullptr, 10) * 1024;
    return 0;
}

// Processor time of all the process's threads (a software rasteriser's among them), in ms.
inline double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// Lets the peak ("VmHWM:") start again from what the process holds now.
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// {"bench":"name","key":value,...} on one line.
class Json {
public:
    explicit Json(const char* bench) { m_line = std::string("{\"bench\":\"") + bench + "\""; }
    Json& Num(const char* key, double value) {
        char text[64];
        if (std::isfinite(value))
            std::snprintf(text, sizeof text, "%.6g", value);
        else
            std::snprintf(text, sizeof text, "null");
        m_line += std::string(",\"") + key + "\":" + text;
        return *this;
    }
    Json& Text(const char* key, const std::string& value) {
        std::string escaped;
        for (char c : value) {
            if (c == '"' || c == '\\') escaped += '\\';
            if (static_cast<unsigned char>(c) >= 0x20) escaped += c;
        }
        m_line += std::string(",\"") + key + "\":\"" + escaped + "\"";
        return *this;
    }
    void Print() const {
        std::printf("%s}\n", m_line.c_str());
        std::fflush(stdout);
        if (const char* file = std::getenv("QZ_BENCH_JSON"); file && *file)
            std::ofstream(file, std::ios::app) << m_line << "}\n";
    }

private:
    std::string m_line;
};

}  // namespace benchreport
