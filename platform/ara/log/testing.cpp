#include "ara/log/testing.h"

#include <pthread.h>

#include "ara/log/sink.h"

namespace ara::log::testing {

LogCapture::LogCapture(LogLevel level, bool quiet, bool budgeted) {
    detail::SetLevelOverride(level);
    detail::AddSink(
        [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Lines.push_back(line);
        },
        quiet, budgeted);
}

LogCapture::~LogCapture() {
    detail::ClearSinks();
    detail::ClearLevelOverride();
    // std::mutex never destroys its pthread mutex, so ThreadSanitizer would take the next mutex at
    // this (stack) address, in a later test, for this one and join their lock orders into a cycle.
    pthread_mutex_destroy(m_Mutex.native_handle());
}

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Lines;
}

std::vector<std::string> LogCapture::Texts(std::string_view contextId) const {
    std::vector<std::string> texts;
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& line : m_Lines) {
        if (contextId.empty() || ContextOf(line) == contextId) {
            texts.emplace_back(TextOf(line));
        }
    }
    return texts;
}

std::size_t LogCapture::Count(std::string_view fragment, std::string_view contextId) const {
    std::size_t count = 0;
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& line : m_Lines) {
        if ((contextId.empty() || ContextOf(line) == contextId) &&
            TextOf(line).find(fragment) != std::string_view::npos) {
            ++count;
        }
    }
    return count;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Lines.clear();
}

namespace {
// Position after the n-th space of a line (the fields before the text are space-free).
std::size_t AfterField(std::string_view line, int n) noexcept {
    std::size_t pos = 0;
    for (int i = 0; i < n; ++i) {
        pos = line.find(' ', pos);
        if (pos == std::string_view::npos) {
            return line.size();
        }
        ++pos;
    }
    return pos;
}
}  // namespace

std::string_view TextOf(std::string_view line) noexcept { return line.substr(AfterField(line, 4)); }

std::string_view ContextOf(std::string_view line) noexcept {
    const std::size_t begin = AfterField(line, 2);
    const std::size_t end = AfterField(line, 3);
    return line.substr(begin, end > begin ? end - begin - 1 : 0);
}

}  // namespace ara::log::testing
