/*
 * Gives a test its own directory under /tmp and deletes it recursively at destruction unless Keep
 * was called. mkdtemp both picks the unique name and creates the folder.
 */
#include "tests/common/temp_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace test_common {

TempFolder::TempFolder(const std::string& prefix) {
    const std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    // mkdtemp overwrites the six X in place, so it needs a writable, null-terminated buffer.
    path.push_back('\0');
    if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("no temporary folder " + pattern);
    m_Path = path.data();
}

TempFolder::~TempFolder() {
    if (m_Keep) return;
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing from the destructor.
    std::filesystem::remove_all(m_Path, ignored);
}

std::string TempFolder::Write(const std::string& name, const std::string& content) const {
    const std::string path = Path(name);
    // The temporary stream closes at the end of this statement, so the content is flushed before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

}  // namespace test_common
