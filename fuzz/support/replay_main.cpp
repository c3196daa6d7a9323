// Without libFuzzer, a harness is still exercised: this main feeds it a fixed, seeded stream of
// random and truncated inputs, plus any files named on the command line (a crash reproducer).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::mt19937 random(20261217);
    std::vector<uint8_t> buffer;
    for (int round = 0; round < 2000; ++round) {
        buffer.resize(random() % 4096);
        for (auto& b : buffer)
            b = static_cast<uint8_t>(random());
        LLVMFuzzerTestOneInput(buffer.data(), buffer.size());
    }
    std::puts("replay: 2000 inputs, no crash");
    return 0;
}
