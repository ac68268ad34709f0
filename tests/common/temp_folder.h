// A temporary folder of one test (or one test process), removed with everything in it at the end.
#ifndef TSRO_TESTS_COMMON_TEMP_FOLDER_H
#define TSRO_TESTS_COMMON_TEMP_FOLDER_H

#include <string>

namespace test_common {

class TempFolder {
public:
    // A new folder /tmp/<prefix>-XXXXXX of its own, so that tests side by side (ctest -j) never
    // share files; throws std::runtime_error when it cannot be made.
    explicit TempFolder(const std::string& prefix = "tsro-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_Path; }
    // The path of a file in the folder.
    std::string Path(const std::string& name) const { return m_Path + "/" + name; }
    // Writes the file (bytes as given) and returns its path.
    std::string Write(const std::string& name, const std::string& content) const;
    // The folder stays at the end, for a look after a failed test.
    void Keep() { m_Keep = true; }

private:
    std::string m_Path;
    bool m_Keep = false;
};

}  // namespace test_common

#endif  // TSRO_TESTS_COMMON_TEMP_FOLDER_H
