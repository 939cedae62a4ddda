#pragma once

#include <fstream>
#include <string>

// This process's resident memory now, in KiB; -1 where /proc does not tell.
inline long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmRSS:" && status >> value) return value;
    }
    return -1;
}
