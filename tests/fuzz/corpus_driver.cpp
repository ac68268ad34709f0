// Replays every file of the given folders through a fuzz target's LLVMFuzzerTestOneInput, so
// the committed corpus and the kept crash inputs run in every build. A crash, a sanitizer
// report or a missing folder fails the test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " <corpus folder>...\n";
        return 2;
    }
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path folder(argv[i]);
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            std::cerr << "not a folder: " << folder << '\n';
            return 2;
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            // Hidden files (.gitkeep) keep empty folders in git; they are no inputs.
            if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
                files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A private copy of exactly the input's size, so that an overread is a sanitizer finding.
            auto* copy = new std::uint8_t[bytes.empty() ? 1 : bytes.size()];
            std::copy(bytes.begin(), bytes.end(), copy);
            (void)LLVMFuzzerTestOneInput(copy, bytes.size());
            delete[] copy;
            ++replayed;
        }
        std::cout << folder.string() << ": " << files.size() << " inputs\n";
    }
    std::cout << replayed << " inputs replayed" << std::endl;
    // As under libFuzzer, no static destructors: the targets keep a running stack (with its
    // threads blocked in poll) for the whole process.
    std::_Exit(0);
}
